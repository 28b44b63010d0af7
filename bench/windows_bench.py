#!/usr/bin/python3
"""The Windows exe beside the Linux build: size, start-up time to the open port, idle RSS.

Both agents run in the same run against the same loopback fakes and reference server (the peers
of bench/agent_bench.py). The exe runs under Wine with a wineserver started beforehand, so its
start-up does not include Wine's own. Wine's figures are only indicative of Windows: the time
includes Wine's loader and its emulation of the Windows APIs, and the RSS is that of the Unix
process carrying the exe, Wine's own libraries included (the wineserver's is shown apart).
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import agent_bench  # noqa: E402
from agent_bench import Bench, memory, mb, ms, reexec_in_private_mount_namespace, stop  # noqa: E402


class SideBySide(Bench):
    """The peers of agent_bench's run; the agent's command is chosen per start."""

    def __init__(self, args):
        super().__init__(args)
        self.command_prefix = []

    def agent_command(self, port):
        return self.command_prefix + super().agent_command(port)

    def measure(self, agent, prefix, label):
        """`starts` start-ups of one agent; the last stays until its first report is in and it
        has been quiet for `settle` seconds. Returns (start-up seconds, memory)."""
        self.args.agent = agent
        self.command_prefix = prefix
        starts = []
        for i in range(self.args.starts):
            connects = self.events.count("connect")
            reports = self.events.count("report")
            process, seconds = self.start_agent(f"{label}-{i}")
            starts.append(seconds)
            if i < self.args.starts - 1:
                stop(process)
                continue
            agent_bench.wait_for(lambda: self.events.count("connect") > connects, 60,
                                 f"{label}: the control connection", process)
            agent_bench.wait_for(lambda: self.events.count("report") > reports, 60,
                                 f"{label}: the first report", process)
            time.sleep(self.args.settle)
            idle = memory(process.pid)
            stop(process)
            return starts, idle


def wineserver_rss(wineserver):
    """VmRSS in kB of the wineserver of this run's WINEPREFIX, or None."""
    prefix = f"WINEPREFIX={os.environ.get('WINEPREFIX', '')}".encode()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            exe = os.path.basename(os.readlink(f"/proc/{pid}/exe"))
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if exe.startswith(os.path.basename(wineserver)) and prefix in environ:
            return memory(int(pid))["VmRSS"]
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--linux-agent", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--wine", default="/usr/lib/wine/wine64")
    parser.add_argument("--starts", type=int, default=5, help="start-ups timed per agent")
    parser.add_argument("--settle", type=float, default=2.0,
                        help="seconds of quiet before the idle figure")
    parser.add_argument("--keep", action="store_true", help="keep the working directory")
    args = parser.parse_args()
    if args.starts < 1:
        parser.error("need --starts >= 1")
    args.linux_agent = os.path.abspath(args.linux_agent)
    args.exe = os.path.abspath(args.exe)
    reexec_in_private_mount_namespace(__file__)

    wineserver = os.path.join(os.path.dirname(args.wine), "wineserver")
    bench = SideBySide(args)
    try:
        bench.start_peers()
        # Wine's start-up is paid here, once, not by the timed start-ups.
        subprocess.run([wineserver, "-k"], stderr=subprocess.DEVNULL)
        subprocess.run([wineserver, "-p"], check=True)
        subprocess.run([args.wine, "wineboot", "--init"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        linux_starts, linux_idle = bench.measure(args.linux_agent, [], "linux")
        wine_starts, wine_idle = bench.measure(args.exe, [args.wine], "wine")
        server_rss = wineserver_rss(wineserver)
    finally:
        subprocess.run([wineserver, "-k"], stderr=subprocess.DEVNULL)
        bench.close()

    def spread(values):
        return (f"{ms(statistics.median(values))} "
                f"(min {ms(min(values))}, max {ms(max(values))})")

    rows = [
        ("size", f"{os.path.getsize(args.linux_agent) / 1e6:.1f} MB",
         f"{os.path.getsize(args.exe) / 1e6:.1f} MB"),
        (f"start-up to open port, median of {args.starts}", spread(linux_starts),
         spread(wine_starts)),
        ("idle RSS after the first round", mb(linux_idle["VmRSS"]), mb(wine_idle["VmRSS"])),
        ("threads", str(linux_idle["Threads"]), str(wine_idle["Threads"])),
    ]
    if server_rss is not None:
        rows.append(("wineserver RSS (shared by every Wine process)", "-", mb(server_rss)))
    print(f"Linux: {args.linux_agent}")
    print(f"Windows: {args.exe} under {args.wine}")
    print(f"DNS families in the probe configuration: {'on' if bench.dns_families else 'off'}")
    print()
    width = max(len(r[0]) for r in rows)
    print(f"{'':<{width}}  {'Linux':<36}  Windows exe under Wine")
    for name, linux, wine in rows:
        print(f"{name:<{width}}  {linux:<36}  {wine}")
    print()
    print("Wine's figures are only indicative of Windows: they include Wine's loader and its")
    print("emulation of the Windows APIs, and the RSS counts Wine's own libraries.")


if __name__ == "__main__":
    main()
