#!/usr/bin/python3
"""Loopback fakes of every outside service the agent talks to.

- ip-api (plain HTTP): GET /json/ and /json/<ip>, query lang=zh-CN, with the X-Rl/X-Ttl headers.
- IPinfo (HTTPS): GET /json and /<ip>/json.
- the DNS-egress page (HTTPS): GET / is a page with an iframe whose frame, GET /frame on the same
  fake, answers the greeting text with the resolver's egress address.
- an HTTP target for probe requests: GET /status (gzip when the client accepts it),
  /status/<code>, and /echo for requests with a body.
- a DNS server (UDP and TCP) answering A/AAAA/CNAME records of the zone sondex.test and NXDOMAIN
  for every other name, so that no lookup ever leaves loopback.

The HTTPS fakes use a server certificate for 127.0.0.1/localhost signed by a test CA made with
`openssl req` at start; run the agent with SSL_CERT_FILE set to that CA.

Runs standalone (see --help; the listening addresses go to --info-file as JSON) or in-process:
`FakeServices(...)` with `await start()` / `await stop()` on an asyncio loop.
"""

import argparse
import asyncio
import gzip
import ipaddress
import json
import os
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading

from aiohttp import web
from dnslib import AAAA, CNAME, QTYPE, RCODE, RR, A, DNSRecord

LOOPBACK = "127.0.0.1"
# What the IP-information fakes report as the machine's public address and the egress fake as
# the resolver's: documentation addresses (RFC 5737), text only, never contacted.
PUBLIC_IP = "203.0.113.10"
EGRESS_IP = "203.0.113.53"
GREETING = "您好，尊敬的网易用户<br>"
ZONE = "sondex.test."

# name -> list of (type, data, ttl); every name outside them answers NXDOMAIN.
DEFAULT_RECORDS = {
    "probe.sondex.test.": [("A", "127.0.0.10", 300), ("A", "127.0.0.11", 300)],
    "www.sondex.test.": [("CNAME", "probe.sondex.test.", 300)],
    "cdn.sondex.test.": [("A", "127.0.0.20", 60)],
    "v6only.sondex.test.": [("AAAA", "::1", 300)],
}

# Fixed ports of the standalone run when none are given (0 picks a free one).
DEFAULT_PORTS = {"ip_api": 18601, "ipinfo": 18602, "egress": 18603, "http": 18604}

# Variables of the caller's environment that would set the agent's settings or a proxy for it.
AGENT_SETTING_VARIABLES = ("CONFIG_", "SERVER_", "LOGGING_", "WEBSOCKET_", "SONDEX_")
PROXY_VARIABLES = ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                   "ALL_PROXY")


def json_response(data, **kwargs):
    """A JSON answer in UTF-8 as the real services send it, non-ASCII text unescaped."""
    return web.json_response(data, dumps=lambda o: json.dumps(o, ensure_ascii=False), **kwargs)


def standalone_dns_address():
    """Where the standalone fake DNS server listens unless told otherwise: as root port 53 on
    127.0.0.2 (agents ask configured DNS servers on port 53 only), else a high port."""
    return ("127.0.0.2", 53) if os.geteuid() == 0 else (LOOPBACK, 18653)


def free_port():
    """A TCP port on loopback that was free a moment ago."""
    with socket.socket() as s:
        s.bind((LOOPBACK, 0))
        return s.getsockname()[1]


def write_atomically(path, text):
    """Writes `text` to `path` through a temporary file, so that readers never see half a file."""
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def agent_arguments(info):
    """The agent's arguments that send its start-up lookups to the fakes described by `info`
    (FakeServices.info())."""
    return [f"--sondex.ip-api.host={info['ip_api_host']}",
            f"--sondex.ipinfo.host={info['ipinfo_host']}",
            f"--sondex.dns-egress.host={info['dns_egress_host']}"]


def agent_environment(ca_file, trust_dir, environ=None):
    """`environ` (default: this process's) for an agent run against the fakes: without the
    variables that would set its settings or a proxy, trusting the test CA `ca_file` and no other
    (`trust_dir`, made here, stays empty)."""
    os.makedirs(trust_dir, exist_ok=True)
    env = {k: v for k, v in (os.environ if environ is None else environ).items()
           if not k.startswith(AGENT_SETTING_VARIABLES) and k not in PROXY_VARIABLES}
    env.update(SSL_CERT_FILE=ca_file, SSL_CERT_DIR=trust_dir, NO_PROXY="*", no_proxy="*")
    return env


def is_loopback(host):
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return host == "localhost"


def make_test_ca(directory):
    """Makes a test CA and a server certificate for 127.0.0.1, ::1 and localhost in `directory`.

    Returns (ca_pem, server_cert_pem, server_key_pem)."""
    os.makedirs(directory, exist_ok=True)
    ca_key = os.path.join(directory, "ca.key")
    ca_pem = os.path.join(directory, "ca.pem")
    key = os.path.join(directory, "server.key")
    csr = os.path.join(directory, "server.csr")
    cert = os.path.join(directory, "server.pem")
    ext = os.path.join(directory, "server.ext")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]

    def run(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)

    run("req", "-x509", *ec, "-keyout", ca_key, "-out", ca_pem, "-days", "2",
        "-subj", "/CN=sondex loopback test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n")
    run("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
        "-out", cert, "-days", "2", "-extfile", ext)
    return ca_pem, cert, key


def bound_socket(host, port, kind=socket.SOCK_STREAM):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    sock = socket.socket(family, kind)
    if kind == socket.SOCK_STREAM:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((host, port))
    return sock


class FakeDnsServer:
    """Authoritative-looking DNS server on one address and port, UDP and TCP, on the asyncio loop.

    Answers from `records` (following CNAMEs inside them) and NXDOMAIN for anything else."""

    def __init__(self, host=LOOPBACK, port=0, records=None, on_query=None):
        self.host, self.port = host, port
        self.records = DEFAULT_RECORDS if records is None else records
        self.on_query = on_query
        self._udp = None
        self._tcp = None

    def answer(self, wire):
        request = DNSRecord.parse(wire)
        reply = request.reply()  # copies id and question, sets QR, RD and RA
        reply.header.aa = 1
        name = str(request.q.qname).lower()
        qtype = QTYPE[request.q.qtype]
        if self.on_query:
            self.on_query(name, qtype)
        seen = set()
        while name in self.records and name not in seen:
            seen.add(name)
            entries = self.records[name]
            cname = next((e for e in entries if e[0] == "CNAME"), None)
            if cname and qtype != "CNAME":
                reply.add_answer(RR(name, QTYPE.CNAME, rdata=CNAME(cname[1]), ttl=cname[2]))
                name = cname[1].lower()
                continue
            for rtype, data, ttl in entries:
                if rtype == qtype:
                    rdata = {"A": A, "AAAA": AAAA, "CNAME": CNAME}[rtype](data)
                    reply.add_answer(RR(name, getattr(QTYPE, rtype), rdata=rdata, ttl=ttl))
            return reply.pack()
        if name not in self.records:
            reply.header.rcode = RCODE.NXDOMAIN
        return reply.pack()

    async def start(self):
        loop = asyncio.get_running_loop()
        udp_sock = bound_socket(self.host, self.port, socket.SOCK_DGRAM)
        self.port = udp_sock.getsockname()[1]
        server = self

        class Udp(asyncio.DatagramProtocol):
            def connection_made(self, transport):
                self.transport = transport

            def datagram_received(self, data, addr):
                try:
                    self.transport.sendto(server.answer(data), addr)
                except Exception as e:  # a malformed query gets no answer
                    print(f"fake DNS: dropped a query from {addr}: {e}", file=sys.stderr)

        self._udp, _ = await loop.create_datagram_endpoint(Udp, sock=udp_sock)
        self._tcp = await asyncio.start_server(self._serve_tcp,
                                               sock=bound_socket(self.host, self.port))

    async def _serve_tcp(self, reader, writer):
        try:
            while True:
                size = struct.unpack("!H", await reader.readexactly(2))[0]
                answer = self.answer(await reader.readexactly(size))
                writer.write(struct.pack("!H", len(answer)) + answer)
                await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        except Exception as e:
            print(f"fake DNS (TCP): {e}", file=sys.stderr)
        finally:
            writer.close()

    async def stop(self):
        if self._udp:
            self._udp.close()
        if self._tcp:
            self._tcp.close()
            await self._tcp.wait_closed()


class FakeServices:
    """The HTTP(S) fakes and the DNS server, all on loopback, on the running asyncio loop.

    `requests` records every HTTP request as (service, method, path with query); `dns_queries`
    every DNS question as (name, type). Both are appended from the loop's thread."""

    def __init__(self, host=LOOPBACK, ports=None, dns_host=LOOPBACK, dns_port=0, cert_dir=None,
                 records=None):
        for h in (host, dns_host):
            if not is_loopback(h):
                raise ValueError(f"fakes listen on loopback only, not on {h}")
        self.host = host
        self.ports = dict(ports or {name: 0 for name in DEFAULT_PORTS})
        self._own_cert_dir = cert_dir is None
        self.cert_dir = cert_dir or tempfile.mkdtemp(prefix="sondex-tls-")
        self.requests = []
        self.dns_queries = []
        self.dns = FakeDnsServer(dns_host, dns_port, records,
                                 on_query=lambda n, t: self.dns_queries.append((n, t)))
        self.ca_file = None
        self._runners = []

    # ---- handlers -------------------------------------------------------------------------

    def _recorder(self, service):
        @web.middleware
        async def record(request, handler):
            self.requests.append((service, request.method, request.path_qs))
            return await handler(request)
        return record

    @staticmethod
    async def _ip_api(request):
        ip = request.match_info.get("ip", "")
        headers = {"X-Rl": "44", "X-Ttl": "60"}
        if ip:
            try:
                ipaddress.ip_address(ip)
            except ValueError:
                return json_response({"status": "fail", "message": "invalid query",
                                          "query": ip}, headers=headers)
        return json_response({
            "status": "success", "country": "中国", "countryCode": "CN", "region": "ZJ",
            "regionName": "浙江省", "city": "杭州", "zip": "", "lat": 30.2936, "lon": 120.1614,
            "timezone": "Asia/Shanghai", "isp": "Chinanet", "org": "Chinanet ZJ",
            "as": "AS4134 CHINANET-BACKBONE", "query": ip or PUBLIC_IP}, headers=headers)

    @staticmethod
    async def _ipinfo(request):
        ip = request.match_info.get("ip", "") or PUBLIC_IP
        return json_response({
            "ip": ip, "city": "Hangzhou", "region": "Zhejiang", "country": "CN",
            "loc": "30.2936,120.1614", "org": "AS4134 CHINANET-BACKBONE", "postal": "310000",
            "timezone": "Asia/Shanghai"})

    async def _egress_page(self, request):
        frame = f"https://{self.host}:{self.ports['egress']}/frame"
        page = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>LocalDNS</title>"
                "</head>\n<body>\n<h1>LocalDNS 检测</h1>\n"
                f"<iframe src=\"{frame}\" width=\"600\" height=\"80\"></iframe>\n"
                "</body></html>\n")
        return web.Response(text=page, content_type="text/html", charset="utf-8")

    @staticmethod
    async def _egress_frame(request):
        text = f"\n  {GREETING}您的 LocalDNS 递归公网 IP 是 {EGRESS_IP} 中国 浙江 杭州 电信 网易\n"
        return web.Response(text=text, content_type="text/html", charset="utf-8")

    @staticmethod
    async def _status(request):
        body = json.dumps({"code": 0, "data": {"x": 1}}).encode()
        headers = {"X-Sondex-Target": "status", "Vary": "Accept-Encoding"}
        if "gzip" in request.headers.get("Accept-Encoding", ""):
            body = gzip.compress(body)
            headers["Content-Encoding"] = "gzip"
        return web.Response(body=body, content_type="application/json", headers=headers)

    @staticmethod
    async def _status_code(request):
        code = int(request.match_info["code"])
        if not 200 <= code <= 599:
            raise web.HTTPBadRequest(text="status code out of range")
        return json_response({"code": code}, status=code)

    @staticmethod
    async def _echo(request):
        body = await request.text()
        return json_response({"code": 0, "method": request.method, "body": body,
                                  "contentType": request.headers.get("Content-Type")})

    # ---- life cycle ------------------------------------------------------------------------

    async def _serve(self, name, routes, tls):
        app = web.Application(middlewares=[self._recorder(name)])
        app.add_routes(routes)
        runner = web.AppRunner(app, access_log=None)
        await runner.setup()
        self._runners.append(runner)
        sock = bound_socket(self.host, self.ports.get(name, 0))
        self.ports[name] = sock.getsockname()[1]
        await web.SockSite(runner, sock, ssl_context=tls).start()

    async def start(self):
        loop = asyncio.get_running_loop()
        self.ca_file, cert, key = await loop.run_in_executor(None, make_test_ca, self.cert_dir)
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(cert, key)
        await self._serve("ip_api", [web.get("/json/", self._ip_api),
                                     web.get("/json/{ip}", self._ip_api)], None)
        await self._serve("ipinfo", [web.get("/json", self._ipinfo),
                                     web.get("/{ip}/json", self._ipinfo)], tls)
        await self._serve("egress", [web.get("/", self._egress_page),
                                     web.get("/frame", self._egress_frame)], tls)
        await self._serve("http", [web.get("/status", self._status),
                                   web.get("/status/{code:\\d+}", self._status_code),
                                   web.route("*", "/echo", self._echo)], None)
        await self.dns.start()
        return self

    async def stop(self):
        await self.dns.stop()
        for runner in reversed(self._runners):
            await runner.cleanup()
        self._runners.clear()
        if self._own_cert_dir:
            shutil.rmtree(self.cert_dir, ignore_errors=True)

    def info(self):
        """Where everything listens, and the CA to trust: the --info-file contents."""
        h = self.host
        return {
            "ip_api_host": f"{h}:{self.ports['ip_api']}",
            "ipinfo_host": f"{h}:{self.ports['ipinfo']}",
            "dns_egress_host": f"{h}:{self.ports['egress']}",
            "http_target": f"http://{h}:{self.ports['http']}",
            "http_port": self.ports["http"],
            "dns_host": self.dns.host,
            "dns_port": self.dns.port,
            "ca_file": self.ca_file,
        }


class LoopThread:
    """An asyncio loop on a daemon thread, for running the fakes and the reference server
    inside a synchronous program such as a unittest process."""

    def __init__(self):
        self.loop = asyncio.new_event_loop()
        self._thread = threading.Thread(target=self.loop.run_forever, name="fakes-loop",
                                        daemon=True)
        self._thread.start()

    def run(self, coro, timeout=30):
        return asyncio.run_coroutine_threadsafe(coro, self.loop).result(timeout)

    def close(self):
        self.loop.call_soon_threadsafe(self.loop.stop)
        self._thread.join(5)
        self.loop.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", default=LOOPBACK, help="address of the HTTP(S) fakes")
    for name, port in DEFAULT_PORTS.items():
        parser.add_argument(f"--{name.replace('_', '-')}-port", type=int, default=port,
                            dest=f"{name}_port", help=f"port of the {name} fake (0: any free)")
    dns_host, dns_port = standalone_dns_address()
    parser.add_argument("--dns-host", default=dns_host)
    parser.add_argument("--dns-port", type=int, default=dns_port,
                        help="port 53 needs root; agents reach configured DNS servers only there")
    parser.add_argument("--cert-dir", help="where to put the test CA (default: a temp dir)")
    parser.add_argument("--info-file", help="write the listening addresses here as JSON")
    args = parser.parse_args()

    async def run():
        ports = {name: getattr(args, f"{name}_port") for name in DEFAULT_PORTS}
        fakes = FakeServices(args.host, ports, args.dns_host, args.dns_port, args.cert_dir)
        await fakes.start()
        info = fakes.info()
        if args.info_file:
            write_atomically(args.info_file, json.dumps(info, indent=2))
        print("fake services listening:")
        for key, value in info.items():
            print(f"  {key:16} {value}")
        print(f"run the agent with SSL_CERT_FILE={info['ca_file']}", flush=True)
        stop = asyncio.Event()
        loop = asyncio.get_running_loop()
        for sig in (signal.SIGINT, signal.SIGTERM):
            loop.add_signal_handler(sig, stop.set)
        await stop.wait()
        await fakes.stop()

    asyncio.run(run())


if __name__ == "__main__":
    main()
