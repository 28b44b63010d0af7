#!/usr/bin/python3
"""Start-up time and memory of the built agent, side by side with prometheus-blackbox-exporter.

Every outside service is a loopback fake (tools/fake_services.py) and the control server is
tools/reference_server.py, each in a process of its own so that neither competes with the
measuring loop here. Figures printed:

- start-up: from the exec of the program to the first successful connect to its HTTP port
  (median and range of --starts runs each). The agent's start-up waits for the IP-information
  and DNS-egress lookups, so the same requests are timed with curl against the same fakes and
  shown as the fakes' answer time;
- idle RSS of the agent after its first round (a "triggerReport" right after the configuration),
  then RSS after every --step further rounds up to --rounds, driven through the reference
  server's control input, each round starting when the report of the previous one has come;
- idle RSS of the exporter after its first probe of the same loopback HTTP target;
- the footprint table: idle RSS and threads after start-up; peak RSS (VmHWM, reset before the
  round) and CPU per request of 100-request rounds; peak RSS and threads of a 1,000-request round
  and RSS after five of them, all against a loopback server that waits --delay ms before each
  answer (bench/round_bench.cpp's server, in a process of its own), each in a fresh agent given
  that configuration; the exporter probing the same server 100 and 1,000 times at once (fresh
  exporters). CPU is utime + stime of the whole process (threads that ended included), over
  --cpu-rounds rounds of 100. The median callCost of the 100-request round against the server's
  delay shows whether the phase timings still measure the network.

As root the whole run sits in a private mount namespace whose /etc/resolv.conf names the fake
DNS server (it re-executes itself under `unshare -m`), so the agent's machine-resolver lookups
stay on loopback; without root the probe configuration leaves out the DNS families. Nothing
here talks to any address but 127.0.0.1, 127.0.0.2 and localhost.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TOOLS = os.path.join(ROOT, "tools")
sys.path.insert(0, TOOLS)

import fake_services  # noqa: E402
from fake_services import LOOPBACK, free_port  # noqa: E402

PY = "/usr/bin/python3"
IS_ROOT = os.geteuid() == 0
UNSHARED = "SONDEX_BENCH_UNSHARED"
DNS_HOST = "127.0.0.2"  # where the fake DNS server takes port 53 as root
EXPORTER_CONFIG = os.path.join(HERE, "blackbox.yml")


def wait_for(check, timeout, what, process=None):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if process is not None and process.poll() is not None:
            raise RuntimeError(f"{what}: the process exited with status {process.returncode}")
        if time.monotonic() > deadline:
            raise RuntimeError(f"{what}: not within {timeout} s")
        time.sleep(0.02)


def time_to_port(command, port, timeout=30, **popen):
    """Starts `command` and returns (process, seconds from the exec to the first accepted
    connect to 127.0.0.1:port). Polls without pause: each refused connect costs microseconds."""
    start = time.monotonic()
    process = subprocess.Popen(command, **popen)
    deadline = start + timeout
    while True:
        with socket.socket() as s:
            try:
                s.connect((LOOPBACK, port))
                return process, time.monotonic() - start
            except ConnectionRefusedError:
                pass
        if process.poll() is not None:
            raise RuntimeError(f"{command[0]} exited with status {process.returncode} "
                               "before opening its port")
        if time.monotonic() > deadline:
            raise RuntimeError(f"{command[0]} did not open port {port} in {timeout} s")


def stop(process, timeout=40):
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def memory(pid):
    """VmRSS and its parts, PSS and USS (private pages) in kB, and the thread count."""
    fields = {"USS": 0}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM", "RssAnon", "RssFile", "Threads"):
                fields[key] = int(value.split()[0])
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key == "Pss":
                fields["PSS"] = int(value.split()[0])
            elif key in ("Private_Clean", "Private_Dirty"):
                fields["USS"] += int(value.split()[0])
    return fields


def cpu_seconds(pid):
    """utime + stime of the whole process, threads that have ended included."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def reset_peak(pid):
    """Makes VmHWM start again from the current RSS (needs root or the same user)."""
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


class PeakSampler:
    """Samples the thread count of a process every few milliseconds while a round runs."""

    def __init__(self, pid):
        self.pid = pid
        self.threads = 0

    def sample(self):
        try:
            self.threads = max(self.threads, memory_threads(self.pid))
        except OSError:
            pass


def memory_threads(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    return 0


def requests_config(url, n):
    """`n` GET requests of distinct URLs; past 100 (whose text would pass the agent's 8,192
    character limit on a control message) one request repeated through a YAML alias: the calls
    all run, while the report holds one result per method and URL."""
    lines = ["config:", "  period: 3600"]
    if n <= 100:
        lines.append("  requests:")
        for i in range(n):
            lines += ["    - method: GET", f"      url: {url}/r{i}"]
    else:
        lines.append(f"  requests: [&r {{method: GET, url: '{url}/r'}}" + ", *r" * (n - 1) + "]")
    return "\n".join(lines) + "\n"


def mib(kb):
    return f"{kb / 1024:.1f} MiB"


ARENA_ALIGN = 64 << 20  # glibc places each extra malloc arena on a 64 MB boundary
STACK_SIZE = 8 << 20  # glibc's default thread stack (the ulimit -s of these machines)


def breakdown(pid):
    """Resident kB per kind of mapping: each file by name, the main heap, the main stack, thread
    stacks and extra malloc arenas (told apart by size and alignment), other anonymous memory."""
    groups = {}
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if not fields[0].endswith(":"):
                start, end = (int(x, 16) for x in fields[0].split("-"))
                path = fields[5] if len(fields) > 5 else ""
                if path.startswith("/"):
                    name = os.path.basename(path)
                elif path:
                    name = path
                elif end - start == STACK_SIZE:
                    name = "[thread stacks]"
                elif start % ARENA_ALIGN == 0:
                    name = "[malloc arenas]"
                else:
                    name = "[other anonymous]"
            elif fields[0] == "Rss:":
                groups[name] = groups.get(name, 0) + int(fields[1])
    return sorted(groups.items(), key=lambda item: -item[1])


def mb(kb):
    return f"{kb / 1024:.1f} MB"


def ms(seconds):
    return f"{seconds * 1000:.1f} ms"


class Events:
    """Reads the reference server's JSON-lines event file as it grows."""

    def __init__(self, path):
        self.path = path
        self.events = []
        self._offset = 0

    def poll(self):
        if not os.path.exists(self.path):
            return self.events
        with open(self.path, encoding="utf-8") as f:
            f.seek(self._offset)
            while True:
                line = f.readline()
                if not line.endswith("\n"):
                    break  # a line still being written: read it next time
                self._offset = f.tell()
                self.events.append(json.loads(line))
        return self.events

    def count(self, kind, **match):
        return sum(1 for e in self.poll()
                   if e["event"] == kind and all(e.get(k) == v for k, v in match.items()))

    def wait(self, kind, count, timeout, what, **match):
        wait_for(lambda: self.count(kind, **match) >= count, timeout, what)
        failed = [e for e in self.events if e["event"] == "command_failed"]
        if failed:
            raise RuntimeError(f"reference server: {failed[-1]}")


class Bench:
    def __init__(self, args):
        self.args = args
        self.tmp = tempfile.mkdtemp(prefix="sondex-agent-bench-")
        self.processes = []
        self.dns_families = False

    # ---- peers -----------------------------------------------------------------------------

    def _dns_address(self):
        """As root, port 53 on 127.0.0.2 (configured DNS servers are asked on port 53 only);
        otherwise, or when another program holds that port, a free port and no DNS families."""
        if IS_ROOT:
            try:
                for kind in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
                    with socket.socket(socket.AF_INET, kind) as s:
                        s.bind((DNS_HOST, 53))
                return DNS_HOST, 53
            except OSError as e:
                print(f"port 53 on {DNS_HOST} is taken ({e}); the DNS families are left out")
        return LOOPBACK, 0

    def start_peers(self):
        dns_host, dns_port = self._dns_address()
        self.dns_families = dns_port == 53
        info_file = os.path.join(self.tmp, "fakes.json")
        self.fakes = subprocess.Popen(
            [PY, os.path.join(TOOLS, "fake_services.py"), "--ip-api-port", "0", "--ipinfo-port",
             "0", "--egress-port", "0", "--http-port", "0", "--dns-host", dns_host,
             "--dns-port", str(dns_port), "--cert-dir", os.path.join(self.tmp, "tls"),
             "--info-file", info_file],
            stdout=open(os.path.join(self.tmp, "fakes.out"), "w"), stderr=subprocess.STDOUT)
        self.processes.append(self.fakes)
        wait_for(lambda: os.path.exists(info_file), 20, "fake services", self.fakes)
        with open(info_file) as f:
            self.info = json.load(f)
        if self.dns_families:
            resolv = os.path.join(self.tmp, "resolv.conf")
            with open(resolv, "w") as f:
                f.write(f"nameserver {dns_host}\n")
            # Only inside the private mount namespace this process runs in (see main).
            subprocess.run(["mount", "--bind", resolv, "/etc/resolv.conf"], check=True)

        port_file = os.path.join(self.tmp, "server.port")
        self.events = Events(os.path.join(self.tmp, "events.jsonl"))
        command = [PY, os.path.join(TOOLS, "reference_server.py"), "--port", "0",
                   "--port-file", port_file, "--fakes", info_file, "--trigger", "always",
                   "--control", "--output", self.events.path]
        if not self.dns_families:
            command.append("--no-local-dns")
        self.server = subprocess.Popen(
            command, stdin=subprocess.PIPE, text=True,
            stdout=open(os.path.join(self.tmp, "server.out"), "w"), stderr=subprocess.STDOUT)
        self.processes.append(self.server)
        wait_for(lambda: os.path.exists(port_file), 20, "reference server", self.server)
        with open(port_file) as f:
            self.server_port = int(f.read())

    def fakes_answer_time(self):
        """What the start-up lookups cost at the fakes: the ip-api request and the DNS-egress
        page and its frame (HTTPS), made by curl in one process as the agent makes them."""
        egress = self.info["dns_egress_host"]
        urls = [f"http://{self.info['ip_api_host']}/json/?lang=zh-CN",
                f"https://{egress}/", f"https://{egress}/frame"]
        totals = []
        for _ in range(self.args.starts):
            out = subprocess.run(
                ["curl", "-sS", "--noproxy", "*", "--cacert", self.info["ca_file"],
                 "-w", "%{time_total}\\n", *sum((["-o", "/dev/null", u] for u in urls), [])],
                check=True, capture_output=True, text=True).stdout
            totals.append(sum(float(t) for t in out.split()))
        return totals

    # ---- the agent -------------------------------------------------------------------------

    def agent_command(self, port):
        return [self.args.agent,
                f"--websocket.client.uri=ws://{LOOPBACK}:{self.server_port}/ws/",
                *fake_services.agent_arguments(self.info),
                f"--server.port={port}"]

    def agent_env(self):
        return fake_services.agent_environment(
            self.info["ca_file"], os.path.join(self.tmp, "trust"),
            {k: v for k, v in os.environ.items() if k != UNSHARED})

    def start_agent(self, number):
        port = free_port()
        cwd = os.path.join(self.tmp, f"agent-{number}")
        os.makedirs(cwd)
        process, seconds = time_to_port(
            self.agent_command(port), port, cwd=cwd, env=self.agent_env(),
            stdin=subprocess.DEVNULL, stdout=open(os.path.join(cwd, "console.out"), "w"),
            stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process, seconds

    def command(self, text):
        self.server.stdin.write(text + "\n")
        self.server.stdin.flush()

    # ---- the exporter ----------------------------------------------------------------------

    def start_exporter(self, number):
        port = free_port()
        cwd = os.path.join(self.tmp, f"exporter-{number}")
        os.makedirs(cwd)
        process, seconds = time_to_port(
            [self.args.exporter, f"--config.file={EXPORTER_CONFIG}",
             f"--web.listen-address={LOOPBACK}:{port}", "--log.level=warn"],
            port, cwd=cwd, env=self.agent_env(), stdin=subprocess.DEVNULL,
            stdout=open(os.path.join(cwd, "console.out"), "w"), stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process, port, seconds

    def probe_with_exporter(self, port):
        target = f"{self.info['http_target']}/status"
        out = subprocess.run(
            ["curl", "-sS", "--noproxy", "*", "--max-time", "15",
             f"http://{LOOPBACK}:{port}/probe?module=http_2xx&target={target}"],
            check=True, capture_output=True, text=True).stdout
        if "probe_success 1" not in out:
            raise RuntimeError(f"the exporter's probe failed:\n{out}")

    # ---- the run ---------------------------------------------------------------------------

    def run(self):
        args = self.args
        self.start_peers()
        fakes = self.fakes_answer_time()

        agent_starts, exporter_starts = [], []
        for i in range(args.starts - 1):
            agent, seconds = self.start_agent(i)
            agent_starts.append(seconds)
            stop(agent)
            exporter, _, seconds = self.start_exporter(i)
            exporter_starts.append(seconds)
            stop(exporter)

        # The measured run: its start-up counts as one more sample.
        agent, seconds = self.start_agent(args.starts)
        agent_starts.append(seconds)
        self.events.wait("connect", args.starts, 30, "the agent's control connection")
        conn = [e for e in self.events.poll() if e["event"] == "connect"][-1]["conn"]
        self.events.wait("report", 1, 30, "the agent's first report", conn=conn)
        time.sleep(args.settle)
        idle = memory(agent.pid)
        idle_parts = breakdown(agent.pid)
        samples = []  # (rounds, memory)
        started = time.monotonic()
        for done in range(args.step, args.rounds + 1, args.step):
            self.command(f"trigger {args.step}")
            self.events.wait("triggered", done // args.step, args.rounds * 0.5 + 60,
                             f"{done} triggered rounds", conn=conn)
            samples.append((done, memory(agent.pid)))
        elapsed = time.monotonic() - started
        time.sleep(args.settle)
        settled = memory(agent.pid)
        settled_parts = breakdown(agent.pid)
        failed_rounds = sum(1 for e in self.events.poll() if e["event"] == "report"
                            and e["conn"] == conn and not e["document"].get("success"))
        stop(agent)

        exporter, port, seconds = self.start_exporter(args.starts)
        exporter_starts.append(seconds)
        exporter_fresh = memory(exporter.pid)
        self.probe_with_exporter(port)
        time.sleep(args.settle)
        exporter_idle = memory(exporter.pid)
        stop(exporter)

        self.report(fakes, agent_starts, exporter_starts, idle, samples, settled, elapsed,
                    failed_rounds, exporter_fresh, exporter_idle)
        if args.table:
            self.print_table(self.footprint(idle), exporter_fresh)
        if args.breakdown:
            print()
            print(f"agent's resident memory by mapping, kB (idle after first round / after "
                  f"round {samples[-1][0]}):")
            after = dict(settled_parts)
            for name, kb in idle_parts[:args.breakdown]:
                print(f"  {kb:7d} {after.get(name, 0):7d}  {name}")

    def report(self, fakes, agent_starts, exporter_starts, idle, samples, settled, elapsed,
               failed_rounds, exporter_fresh, exporter_idle):
        args = self.args
        fakes_median = statistics.median(fakes)
        agent_median = statistics.median(agent_starts)

        def spread(values):
            return (f"{ms(statistics.median(values))} "
                    f"(min {ms(min(values))}, max {ms(max(values))})")

        def parts(m):
            return (f"{mb(m['VmRSS'])} (anon {mb(m['RssAnon'])}, file {mb(m['RssFile'])}; "
                    f"PSS {mb(m['PSS'])}, USS {mb(m['USS'])}; {m['Threads']} threads)")

        print(f"agent:    {args.agent}")
        print(f"exporter: {args.exporter}")
        print(f"DNS families in the probe configuration: {'on' if self.dns_families else 'off'}; "
              f"{args.starts} start-ups each, settle {args.settle} s before each idle figure")
        print()
        rows = [
            ("start-up to open port, agent", spread(agent_starts)),
            ("  fakes' answer time (curl: ip-api + egress page + frame)", spread(fakes)),
            ("  agent minus fakes (median)", ms(agent_median - fakes_median)),
            ("start-up to open port, blackbox exporter", spread(exporter_starts)),
            ("idle RSS after first round, agent", parts(idle)),
        ]
        rows += [(f"RSS after {n} more rounds, agent", parts(m)) for n, m in samples]
        rows += [
            (f"RSS {args.settle} s after round {samples[-1][0]}, agent", parts(settled)),
            (f"growth rounds {samples[0][0]} -> {samples[-1][0]}",
             f"{(samples[-1][1]['VmRSS'] - samples[0][1]['VmRSS']):+d} kB"),
            ("triggered rounds", f"{samples[-1][0]} in {elapsed:.1f} s "
                                 f"({samples[-1][0] / elapsed:.0f}/s), {failed_rounds} with "
                                 "success false"),
            ("RSS right after start-up, blackbox exporter", parts(exporter_fresh)),
            ("idle RSS after first probe, blackbox exporter", parts(exporter_idle)),
        ]
        width = max(len(r[0]) for r in rows)
        for name, value in rows:
            print(f"{name:<{width}}  {value}")
        print()
        startup_ok = agent_median - fakes_median < 0.050
        rss_ok = idle["VmRSS"] < 8 * 1024
        print(f"target start-up < 50 ms + fakes' answer time: "
              f"{'met' if startup_ok else 'missed'} "
              f"({ms(agent_median)} vs 50 ms + {ms(fakes_median)})")
        print(f"target idle RSS < 8 MB: {'met' if rss_ok else 'missed'} ({mb(idle['VmRSS'])})")


    # ---- the footprint table -----------------------------------------------------------------

    def start_delay_server(self):
        """bench/round_bench.cpp's one-threaded HTTP server, waiting --delay ms per answer."""
        server = subprocess.Popen([self.args.round_bench, "serve", str(self.args.delay)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.processes.append(server)
        self.delay_port = int(server.stdout.readline())
        self.delay_url = f"http://{LOOPBACK}:{self.delay_port}"

    def start_scenario(self, name, n):
        """A reference server sending a configuration of `n` GET requests to the delay server
        and triggering nothing by itself, and a fresh agent connected to it. Returns once the
        agent has reported the round its timer runs 10 s after start-up."""
        config = os.path.join(self.tmp, f"{name}.yml")
        with open(config, "w") as f:
            f.write(requests_config(self.delay_url, n))
        port_file = os.path.join(self.tmp, f"{name}.port")
        events = Events(os.path.join(self.tmp, f"{name}.jsonl"))
        server = subprocess.Popen(
            [PY, os.path.join(TOOLS, "reference_server.py"), "--port", "0", "--port-file",
             port_file, "--config", config, "--trigger", "never", "--control", "--output",
             events.path], stdin=subprocess.PIPE, text=True,
            stdout=open(os.path.join(self.tmp, f"{name}.out"), "w"), stderr=subprocess.STDOUT)
        self.processes.append(server)
        wait_for(lambda: os.path.exists(port_file), 20, "reference server", server)
        with open(port_file) as f:
            self.server_port = int(f.read())
        agent, _ = self.start_agent(name)
        sampler = PeakSampler(agent.pid)
        wait_for(lambda: sampler.sample() or events.count("report") >= 1, 60 + n * 0.05,
                 f"{name}: the first scheduled round")
        return server, events, agent, sampler

    @staticmethod
    def trigger(server, events, count, done, sampler, timeout):
        server.stdin.write(f"trigger {count}\n")
        server.stdin.flush()
        wait_for(lambda: sampler.sample() or events.count("triggered") >= done, timeout,
                 f"{done} triggered commands")

    def call_costs(self, events):
        costs = []
        for e in events.poll():
            if e["event"] != "report":
                continue
            for result in (e["document"].get("requests") or {}).values():
                timing = result.get("timing") or {}
                if "callCost" in timing:
                    costs.append(float(timing["callCost"]))
        return costs

    def footprint(self, idle):
        args = self.args
        self.start_delay_server()
        row = {"idle": idle}

        # 100-request rounds: the first one (new connections) for the peak, then --cpu-rounds
        # more for CPU per request.
        server, events, agent, sampler = self.start_scenario("hundred", 100)
        row["peak100"] = memory(agent.pid)["VmHWM"]
        costs = self.call_costs(events)
        time.sleep(args.settle)
        before = cpu_seconds(agent.pid)
        self.trigger(server, events, args.cpu_rounds, 1, sampler, 60 + args.cpu_rounds * 5)
        row["cpu100"] = (cpu_seconds(agent.pid) - before) / (args.cpu_rounds * 100)
        row["callcost100"] = statistics.median(costs) if costs else float("nan")
        row["threads100"] = sampler.threads
        stop(agent)

        # 1,000-request rounds: peak and threads of the first, RSS after the fifth.
        server, events, agent, sampler = self.start_scenario("thousand", 1000)
        row["peak1000"] = memory(agent.pid)["VmHWM"]
        for i in range(4):
            reset_peak(agent.pid)
            self.trigger(server, events, 1, i + 1, sampler, 120)
            row["peak1000"] = max(row["peak1000"], memory(agent.pid)["VmHWM"])
        row["threads1000"] = sampler.threads
        time.sleep(args.settle)
        row["after1000"] = memory(agent.pid)
        stop(agent)

        # The exporter: 100 and 1,000 probes at once, each in a fresh exporter.
        for n in (100, 1000):
            exporter, port, _ = self.start_exporter(f"table-{n}")
            line = subprocess.run([args.round_bench, "exporter", str(port), str(exporter.pid),
                                   str(self.delay_port), str(n)],
                                  capture_output=True, text=True).stdout
            fields = dict(item.split("=", 1) for item in line.split() if "=" in item)
            row[f"exporter{n}"] = fields
            stop(exporter)
        return row

    def print_table(self, row, exporter_fresh):
        args = self.args
        idle = row["idle"]
        e100, e1000 = row["exporter100"], row["exporter1000"]

        def peak(fields):
            return mib(int(fields["peak_rss_kb"])) if "peak_rss_kb" in fields else "failed"

        rows = [
            ("idle RSS after start-up", f"{mib(idle['VmRSS'])} (anon {mib(idle['RssAnon'])}, "
             f"file {mib(idle['RssFile'])}), {idle['Threads']} threads",
             f"{mib(exporter_fresh['VmRSS'])}, {exporter_fresh['Threads']} threads"),
            ("peak RSS, 100-request round", f"{mib(row['peak100'])}, {row['threads100']} threads",
             peak(e100)),
            (f"RSS after five 1,000-request rounds against a {args.delay} ms server",
             f"{mib(row['after1000']['VmRSS'])} (anon {mib(row['after1000']['RssAnon'])}, "
             f"file {mib(row['after1000']['RssFile'])})", "—"),
            (f"peak, 1,000 requests against a {args.delay} ms server",
             f"{mib(row['peak1000'])}, {row['threads1000']} threads", peak(e1000)),
            ("CPU per request, 100-request round", f"{row['cpu100'] * 1e3:.2f} ms",
             f"{float(e100.get('cpu_us_per', 'nan')) / 1e3:.2f} ms"),
            (f"median callCost, 100 requests against a {args.delay} ms server",
             f"{row['callcost100']:.2f} ms", "—"),
        ]
        print()
        print("| | this agent | blackbox_exporter |")
        print("|---|---|---|")
        for name, ours, theirs in rows:
            print(f"| {name} | {ours} | {theirs} |")
        print()
        back = row["after1000"]["VmRSS"] - idle["VmRSS"]
        goals = [
            ("idle RSS at most 10 MiB, fewer threads than 21", idle["VmRSS"] <= 10 * 1024
             and idle["Threads"] < 21, mib(idle["VmRSS"]) + f", {idle['Threads']} threads"),
            ("RSS after rounds within 2 MiB of idle", back <= 2 * 1024, f"{back / 1024:+.1f} MiB"),
            ("peak at 1,000 requests at most 40 MiB", row["peak1000"] <= 40 * 1024,
             mib(row["peak1000"])),
            (f"median callCost within 1 ms of {args.delay} ms",
             abs(row["callcost100"] - args.delay) <= 1, f"{row['callcost100']:.2f} ms"),
        ]
        for name, ok, value in goals:
            print(f"goal {name}: {'met' if ok else 'missed'} ({value})")

    def close(self):
        for process in reversed(self.processes):
            stop(process, 10)
        if self.args.keep:
            print(f"files kept in {self.tmp}")
        else:
            shutil.rmtree(self.tmp, ignore_errors=True)


def reexec_in_private_mount_namespace(script):
    """As root, runs SCRIPT again in a private mount namespace, so that the resolv.conf bind
    mount stays with this run."""
    if IS_ROOT and os.environ.get(UNSHARED) != "1":
        os.environ[UNSHARED] = "1"
        os.execvp("unshare", ["unshare", "-m", PY, os.path.abspath(script), *sys.argv[1:]])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--agent", default=os.path.join(ROOT, "build", "sondex-client"))
    parser.add_argument("--exporter", default=shutil.which("prometheus-blackbox-exporter"))
    parser.add_argument("--starts", type=int, default=5, help="start-ups timed per program")
    parser.add_argument("--rounds", type=int, default=1000, help="triggered rounds after the first")
    parser.add_argument("--step", type=int, default=100, help="rounds between RSS samples")
    parser.add_argument("--settle", type=float, default=2.0,
                        help="seconds of quiet before an idle figure")
    parser.add_argument("--breakdown", type=int, default=0, metavar="N",
                        help="also print the agent's N largest kinds of resident mapping")
    parser.add_argument("--keep", action="store_true", help="keep the working directory")
    parser.add_argument("--no-table", dest="table", action="store_false",
                        help="leave out the footprint table (100- and 1,000-request rounds)")
    parser.add_argument("--delay", type=int, default=200,
                        help="ms the table's HTTP server waits before each answer")
    parser.add_argument("--cpu-rounds", type=int, default=10,
                        help="100-request rounds timed for the CPU per request")
    parser.add_argument("--round-bench", default=os.path.join(ROOT, "build", "bench",
                                                              "sondex-round-bench"),
                        help="bench/round_bench.cpp's program (HTTP server, exporter driver)")
    args = parser.parse_args()
    if not args.exporter:
        parser.error("prometheus-blackbox-exporter not found; give --exporter")
    if args.starts < 1 or args.step < 1 or args.rounds < args.step:
        parser.error("need --starts >= 1 and --rounds >= --step >= 1")
    args.agent = os.path.abspath(args.agent)
    args.round_bench = os.path.abspath(args.round_bench)
    reexec_in_private_mount_namespace(__file__)
    bench = Bench(args)
    try:
        bench.run()
    finally:
        bench.close()


if __name__ == "__main__":
    main()
