"""Runs the built agent as a black box against loopback peers.

`Peers` starts the fakes of the outside services and the reference control server on free
loopback ports, on an asyncio loop of their own thread. `Agent` starts the binary in a fresh
working directory with every outside address pointed at those peers, and collects its console
lines. As root the agent runs in a private mount namespace whose /etc/resolv.conf names the fake
DNS server, so its machine-resolver lookups stay on loopback as well.

The binary comes from the environment variable SONDEX_E2E_AGENT (run_e2e.sh sets it). With
SONDEX_E2E_WINE naming Wine's loader (/usr/lib/wine/wine64) the binary is the Windows exe, run
under Wine; `start_wine` then starts the wineserver inside the tests' namespaces. The working
directories (agent logs, certificates) are removed afterwards unless SONDEX_E2E_KEEP=1.
"""

import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import fake_services  # noqa: E402
import reference_server  # noqa: E402

AGENT = os.environ.get("SONDEX_E2E_AGENT", os.path.join(ROOT, "build", "sondex-client"))
IS_ROOT = os.geteuid() == 0
# run_e2e.sh sets this when the whole run sits in a network namespace of its own.
ISOLATED = os.environ.get("SONDEX_E2E_ISOLATED") == "1"
WINE = os.environ.get("SONDEX_E2E_WINE") or None
# What asks the agent to stop: SIGTERM; under Wine SIGINT, which Wine turns into the console's
# Ctrl-C (on SIGTERM Wine ends the process at once).
STOP_SIGNAL = signal.SIGINT if WINE else signal.SIGTERM

BANNER_TITLE = "—" * 17 + "Kavri网络状态检测工具 1.0.0" + "—" * 16
VERSION_LINE = "当前客户端版本号：1.0.0"
START_TIMEOUT = 15  # seconds until the banner must show

_ANSI = re.compile(r"\x1b\[[0-9;]*m")


def start_wine():
    """Under Wine, starts a wineserver that stays until `stop_wine`. It must run inside the
    tests' network namespace (it owns the agent's sockets), and one warm server keeps every
    agent's start-up short."""
    if WINE:
        stop_wine()
        subprocess.run([_wineserver(), "-p"], check=True)
        subprocess.run([WINE, "wineboot", "--init"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)


def stop_wine():
    if WINE:
        subprocess.run([_wineserver(), "-k"], stderr=subprocess.DEVNULL)


def _wineserver():
    return os.path.join(os.path.dirname(WINE), "wineserver")


def _dns_address():
    """Where the fake DNS server listens. Configured DNS servers are asked on port 53 only, so
    as root take port 53 on a loopback address nobody else uses; without root, a free port (the
    DNS families are then left out of the configuration)."""
    if not IS_ROOT:
        return fake_services.LOOPBACK, 0
    candidates = ["127.0.0.2"] if ISOLATED else []
    candidates += [f"127.83.{random.randint(0, 255)}.{random.randint(2, 254)}" for _ in range(20)]
    for host in candidates:
        try:
            for kind in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
                fake_services.bound_socket(host, 53, kind).close()
            return host, 53
        except OSError:
            continue
    raise RuntimeError("no loopback address with a free port 53")


class Peers:
    """The fakes and the reference server of one test (or one test class)."""

    def __init__(self, config="sample", trigger="first"):
        """`config`: "sample" for the built-in sample, None to leave "getConfig" unanswered, or
        a YAML text."""
        self.loop = fake_services.LoopThread()
        self.tmp = tempfile.mkdtemp(prefix="sondex-e2e-")
        dns_host, dns_port = _dns_address()
        self.dns_families = dns_port == 53
        self.fakes = fake_services.FakeServices(dns_host=dns_host, dns_port=dns_port,
                                                cert_dir=os.path.join(self.tmp, "tls"))
        self.loop.run(self.fakes.start())
        self.info = self.fakes.info()
        self.sample = reference_server.sample_config(
            self.info, local_dns=self.dns_families, specified_dns=self.dns_families)
        text = self.sample if config == "sample" else config
        self.server = reference_server.ReferenceServer(text, trigger=trigger)
        self.loop.run(self.server.start())

    def ws_uri(self):
        return f"ws://{fake_services.LOOPBACK}:{self.server.port}/ws/"

    def call(self, coro, timeout=30):
        """Runs a coroutine of the server (send, close, drop, ...) on the peers' loop."""
        return self.loop.run(coro, timeout)

    def stop(self):
        try:
            self.loop.run(self.server.stop(1001))
            self.loop.run(self.fakes.stop())
        finally:
            self.loop.close()
            if os.environ.get("SONDEX_E2E_KEEP") == "1":
                print(f"\nkept {self.tmp}", file=sys.stderr)
            else:
                shutil.rmtree(self.tmp, ignore_errors=True)


class Agent:
    """One agent process in its own temporary working directory. Its standard output and error
    are read on a thread into `lines` (colour codes removed), guarded by `_changed`."""

    def __init__(self, peers, *extra_args, port=None, settings=True):
        self.peers = peers
        self.cwd = tempfile.mkdtemp(prefix="agent-", dir=peers.tmp)
        self.http_port = port or fake_services.free_port()
        args = list(extra_args)
        if settings:
            args += [f"--websocket.client.uri={peers.ws_uri()}",
                     *fake_services.agent_arguments(peers.info),
                     f"--server.port={self.http_port}"]
        env = fake_services.agent_environment(peers.info["ca_file"],
                                              os.path.join(peers.tmp, "trust"))
        command = [WINE, AGENT, *args] if WINE else [AGENT, *args]
        if IS_ROOT:
            resolv = os.path.join(peers.tmp, "resolv.conf")
            with open(resolv, "w") as f:
                f.write(f"nameserver {peers.info['dns_host']}\n")
            command = ["unshare", "-m", "sh", "-c",
                       'mount --bind "$1" /etc/resolv.conf && shift && exec "$@"', "sh", resolv,
                       *command]
        self.lines = []
        self._changed = threading.Condition()
        self.started_at = time.monotonic()
        self.process = subprocess.Popen(command, cwd=self.cwd, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.process.stdout:
            line = _ANSI.sub("", raw.decode("utf-8", "replace")).rstrip("\r\n")
            with self._changed:
                self.lines.append(line)
                self._changed.notify_all()
        with self._changed:
            self._changed.notify_all()

    def output(self):
        with self._changed:
            return "\n".join(self.lines)

    def wait_for_line(self, text, timeout=20, count=1):
        """Waits until `count` console lines contain `text`; returns their indexes."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                found = [i for i, line in enumerate(self.lines) if text in line]
                if len(found) >= count:
                    return found
                left = deadline - time.monotonic()
                if left <= 0 or (self.process.poll() is not None and not self._reader.is_alive()):
                    what = f"line containing {text!r}" if count == 1 else \
                        f"{count} lines containing {text!r}"
                    raise AssertionError(self._missing(what))
                self._changed.wait(min(left, 0.2))

    def wait_started(self):
        """Waits for the banner and the version line; fails with the output when the binary is
        not the agent (no banner within START_TIMEOUT seconds, or an early exit)."""
        self.wait_for_line(BANNER_TITLE, START_TIMEOUT)
        self.wait_for_line(VERSION_LINE, START_TIMEOUT)

    def _missing(self, what):
        state = (f"exited with status {self.process.returncode}"
                 if self.process.poll() is not None else "still running")
        tail = "\n".join(self.lines[-40:])
        return (f"{AGENT}: no {what} ({state}); is it the built agent? Console output:\n{tail}")

    def log_file(self, name="zov-sondex.log"):
        return os.path.join(self.cwd, name)

    def terminate(self, timeout=40):
        """SIGTERM, then waits for the exit; returns the exit status."""
        return self._signal(signal.SIGTERM, timeout)

    def interrupt(self, timeout=40):
        """SIGINT, what Ctrl-C in its terminal sends (Wine turns it into the console's
        CTRL_C_EVENT), then waits for the exit; returns the exit status."""
        return self._signal(signal.SIGINT, timeout)

    def _signal(self, number, timeout):
        if self.process.poll() is None:
            self.process.send_signal(number)
        return self.wait(timeout)

    def wait(self, timeout=40):
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(self._missing(f"exit within {timeout} s"))
        self._reader.join(5)
        self.process.stdout.close()
        return status

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        self._reader.join(5)
        self.process.stdout.close()
