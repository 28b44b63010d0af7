"""Uncached A lookups per second with dnspython against a DNS server on loopback.

Usage: /usr/bin/python3 bench/dnspython_client.py PORT [SECONDS]
The queries match the agent's: recursion desired, EDNS(0) with a 1280-byte payload, UDP.
"""
import sys
import time

import dns.message
import dns.query

port = int(sys.argv[1])
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 3.0
names = [f"n{i}.bench.test." for i in range(1000)]
count = failures = 0
start = time.monotonic()
while time.monotonic() - start < seconds:
    query = dns.message.make_query(names[count * 7 % 1000], "A", use_edns=0, payload=1280)
    response = dns.query.udp(query, "127.0.0.1", port=port, timeout=2)
    if not response.answer:
        failures += 1
    count += 1
elapsed = time.monotonic() - start
print(f"dnspython: 1 thread, {count / elapsed:.0f} uncached lookups/s against the server "
      f"({failures} failed)")
