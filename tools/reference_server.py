#!/usr/bin/python3
"""Reference control server for sondex-client, on loopback.

Accepts the agent's WebSocket connection on "/ws/" + the agent's address, answers "getConfig"
with {"action":"issue_config","data": <YAML>}, sends {"action":"triggerReport"} after the first
configuration and pretty-prints the result document of every "report" (its "data" member is JSON
text and is parsed a second time). The configuration is a YAML file (--config) or the built-in
sample, which switches every probe family on and points everything at the loopback fakes of
tools/fake_services.py (their --info-file, given here with --fakes).

Runs standalone (see --help) or in-process: `ReferenceServer(...)` with `await start()` /
`await stop()` on an asyncio loop; `events` holds what happened, `wait_for` waits for an event
from another thread, and `send`, `close`, `drop` and `trigger_rounds` script the server's side.
Standalone with --control it reads commands from standard input ("trigger N"), so that a driver
such as bench/agent_bench.py can ask for rounds without sharing the server's process.
"""

import argparse
import asyncio
import http
import itertools
import json
import os
import signal
import sys
import threading
import time

import websockets
from websockets.exceptions import ConnectionClosed

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fake_services  # noqa: E402

TRIGGER_MODES = ("first", "always", "never")


def sample_config(fakes, local_dns=True, specified_dns=None):
    """The built-in probe configuration: every family on, every target a loopback fake.

    `fakes` is FakeServices.info(). Lookups through configured DNS servers always go to port 53,
    so `specified_dns` defaults to whether the fake DNS server listens there; `local_dns` says
    whether the agent's machine resolver points at the fake DNS server."""
    if specified_dns is None:
        specified_dns = fakes["dns_port"] == 53
    target = fakes["http_target"]
    localhost_target = f"http://localhost:{fakes['http_port']}"
    parts = [
        "# Sample probe configuration of the reference server: every probe family on, every",
        "# target a loopback fake.",
        "config:",
        "  period: 60",
        "  ipInfo:",
        "    cacheFallback: true",
    ]
    if local_dns:
        parts += [
            "  localDns:",
            "    cacheDisabled: true",
            "    domains:",
            "      - probe.sondex.test",
            "      - www.sondex.test",
            "      - missing.sondex.test",
        ]
    if specified_dns:
        parts += [
            "  specifiedDns:",
            "    cacheDisabled: true",
            "    dnsAddresses:",
            f"      - {fakes['dns_host']}",
            "    domains:",
            "      - probe.sondex.test",
            "      - cdn.sondex.test",
            "      - v6only.sondex.test",
        ]
    parts += [
        "  requests:",
        "    - method: GET",
        f"      url: {target}/status",
        "      headers:",
        "        Accept: application/json",
        "      rspCodeConstraint: 200",
        "      rspHeadersConstraint:",
        "        Content-Type: '*'",
        "        X-Sondex-Target: status",
        "      rspBodyConstraint:",
        "        - jsonPath: $.code",
        "          value: '0'",
        "        - jsonPath: $.data.x",
        "          value: '1'",
        "    - method: POST",
        f"      url: {localhost_target}/echo",
        "      contentType: application/json",
        "      body: '{\"hello\":\"sondex\"}'",
        "      rspCodeConstraint: 200",
        "      rspBodyConstraint:",
        "        - jsonPath: $.method",
        "          value: POST",
        "    # Fails its status check on purpose, to show what a failed check looks like.",
        "    - method: GET",
        f"      url: {target}/status/503",
        "      rspCodeConstraint: 200",
    ]
    return "\n".join(parts) + "\n"


class ReferenceServer:
    """WebSocket control server. Handlers run on the asyncio loop; `events` is shared with other
    threads and guarded by `_changed`."""

    def __init__(self, config_text=None, host=fake_services.LOOPBACK, port=0, trigger="first",
                 output=None, printer=None):
        if not fake_services.is_loopback(host):
            raise ValueError(f"the reference server listens on loopback only, not on {host}")
        if trigger not in TRIGGER_MODES:
            raise ValueError(f"trigger must be one of {TRIGGER_MODES}")
        self.config_text = config_text  # None: "getConfig" stays unanswered
        self.host, self.port = host, port
        self.trigger = trigger
        self.output = output
        self.printer = printer
        self.events = []
        self.connections = {}  # connection number -> open WebSocket
        self._changed = threading.Condition()
        self._numbers = itertools.count(1)
        self._triggered = False
        self._report_came = asyncio.Condition()  # used on the loop only
        self._server = None
        self._start = time.monotonic()

    # ---- events ----------------------------------------------------------------------------

    def _record(self, event, **fields):
        entry = {"event": event, "time": round(time.monotonic() - self._start, 3), **fields}
        with self._changed:
            self.events.append(entry)
            self._changed.notify_all()
        if self.output:
            self.output.write(json.dumps(entry, ensure_ascii=False) + "\n")
            self.output.flush()
        if self.printer:
            self.printer(entry)
        return entry

    def of(self, event, **match):
        """The events of one kind whose fields equal `match`, in order."""
        with self._changed:
            return [e for e in self.events
                    if e["event"] == event and all(e.get(k) == v for k, v in match.items())]

    def wait_for(self, event, count=1, timeout=30, **match):
        """Waits (from any thread but the loop's) until `count` such events exist; returns them.
        Raises TimeoutError naming what was missing and everything seen."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                found = self.of(event, **match)
                if len(found) >= count:
                    return found
                left = deadline - time.monotonic()
                if left <= 0:
                    seen = [(e["event"], e.get("conn"), e.get("code")) for e in self.events]
                    raise TimeoutError(f"waited {timeout} s for {count} x {event} {match}; "
                                       f"server saw {seen}")
                self._changed.wait(left)

    # ---- scripting the server's side -------------------------------------------------------

    async def send(self, conn, message):
        """Sends a frame: a dict is written as JSON text, a str or bytes as is."""
        if isinstance(message, dict):
            message = json.dumps(message, ensure_ascii=False, separators=(",", ":"))
        await self.connections[conn].send(message)
        self._record("sent", conn=conn, frame=message if isinstance(message, str) else None)

    async def send_config(self, conn, text=None):
        await self.send(conn, {"action": "issue_config",
                               "data": self.config_text if text is None else text})

    async def trigger_rounds(self, conn, count, timeout=60):
        """Sends "triggerReport" `count` times, each once the report of the previous round has
        come, then records a "triggered" event. Raises TimeoutError when a report stays away."""
        for _ in range(count):
            seen = len(self.of("report"))
            await self.send(conn, {"action": "triggerReport"})
            async with self._report_came:
                await asyncio.wait_for(
                    self._report_came.wait_for(lambda: len(self.of("report")) > seen), timeout)
        self._record("triggered", conn=conn, count=count)

    async def close(self, conn, code=1000, reason=""):
        await self.connections[conn].close(code, reason)

    async def drop(self, conn):
        """Ends the TCP connection without a close frame (the agent sees 1006)."""
        self.connections[conn].transport.abort()

    # ---- protocol --------------------------------------------------------------------------

    @staticmethod
    async def _check_path(path, request_headers):
        if not path.startswith("/ws/"):
            return http.HTTPStatus.NOT_FOUND, [], b"the control channel is under /ws/\n"
        return None

    async def _handle(self, ws):
        conn = next(self._numbers)
        self.connections[conn] = ws
        self._record("connect", conn=conn, path=ws.path, address=ws.path[len("/ws/"):])
        try:
            async for frame in ws:
                await self._on_frame(conn, ws, frame)
        except ConnectionClosed:
            pass
        finally:
            del self.connections[conn]
            self._record("close", conn=conn, code=ws.close_code, reason=ws.close_reason)

    async def _on_frame(self, conn, ws, frame):
        if isinstance(frame, bytes):
            self._record("binary", conn=conn, size=len(frame))
            return
        try:
            message = json.loads(frame)
            action = message.get("action")
        except (ValueError, AttributeError):
            self._record("unreadable", conn=conn, frame=frame)
            return
        if action == "getConfig":
            self._record("getConfig", conn=conn, frame=frame)
            if self.config_text is not None:
                await self.send_config(conn)
                if self.trigger == "always" or (self.trigger == "first" and not self._triggered):
                    self._triggered = True
                    await self.send(conn, {"action": "triggerReport"})
        elif action == "report":
            try:
                document = json.loads(message["data"], object_pairs_hook=_no_repeats)
            except (KeyError, TypeError, ValueError) as e:
                self._record("unreadable", conn=conn, frame=frame, error=str(e))
                return
            self._record("report", conn=conn, document=document,
                         number=len(self.of("report")) + 1)
            async with self._report_came:
                self._report_came.notify_all()
        else:
            self._record("other", conn=conn, frame=frame)

    async def start(self):
        self._server = await websockets.serve(
            self._handle, self.host, self.port, process_request=self._check_path,
            max_size=None, ping_interval=None)
        self.port = self._server.sockets[0].getsockname()[1]
        return self

    async def stop(self, code=1001):
        for ws in list(self.connections.values()):
            await ws.close(code, "server stopping")
        self._server.close()
        await self._server.wait_closed()


def _no_repeats(pairs):
    keys = [k for k, _ in pairs]
    repeated = {k for k in keys if keys.count(k) > 1}
    if repeated:
        raise ValueError(f"members repeated in the document: {sorted(repeated)}")
    return dict(pairs)


def console_printer(entry):
    """Human-readable lines for the standalone server."""
    kind, conn = entry["event"], entry.get("conn")
    if kind == "connect":
        print(f"[server] connection {conn} opened on {entry['path']}", flush=True)
    elif kind == "getConfig":
        print(f"[server] connection {conn}: getConfig", flush=True)
    elif kind == "sent":
        frame = entry.get("frame") or ""
        action = json.loads(frame).get("action") if frame.startswith("{") else "?"
        print(f"[server] connection {conn}: sent {action}", flush=True)
    elif kind == "report":
        rule = "=" * 30
        print(f"\n{rule} report #{entry['number']} (connection {conn}) {rule}\n"
              + json.dumps(entry["document"], ensure_ascii=False, indent=2) + "\n", flush=True)
    elif kind == "close":
        print(f"[server] connection {conn} closed: code {entry['code']} "
              f"{entry['reason'] or ''}".rstrip(), flush=True)
    else:
        print(f"[server] connection {conn}: {kind} {entry.get('frame', '')}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", default=fake_services.LOOPBACK)
    parser.add_argument("--port", type=int, default=8765, help="0: any free port")
    parser.add_argument("--port-file", help="write the listening port here once listening")
    source = parser.add_mutually_exclusive_group()
    source.add_argument("--config", help="YAML file sent as the probe configuration")
    source.add_argument("--fakes", help="info file of fake_services.py for the built-in sample "
                        "(default: the fakes' standalone default ports)")
    parser.add_argument("--no-local-dns", action="store_true",
                        help="leave localDns out of the sample (the agent's resolver is the "
                             "machine's, not the fake DNS server)")
    parser.add_argument("--trigger", choices=TRIGGER_MODES, default="first",
                        help="send triggerReport after the first / every / no configuration")
    parser.add_argument("--reports", type=int, default=0,
                        help="after this many reports close with 1000 and exit (0: run on)")
    parser.add_argument("--timeout", type=float, default=0,
                        help="exit with status 1 if the reports have not come by then (s)")
    parser.add_argument("--output", help="append every event here as one JSON line")
    parser.add_argument("--control", action="store_true",
                        help="read commands from standard input, one a line: 'trigger N' sends "
                             "triggerReport N times to the newest connection, each after the "
                             "previous report, then records a 'triggered' event")
    parser.add_argument("--print-config", action="store_true",
                        help="print the configuration that would be sent and exit")
    args = parser.parse_args()

    if args.config:
        with open(args.config, encoding="utf-8") as f:
            config = f.read()
    else:
        if args.fakes:
            with open(args.fakes) as f:
                fakes = json.load(f)
        else:
            ports = fake_services.DEFAULT_PORTS
            dns_host, dns_port = fake_services.standalone_dns_address()
            fakes = {"http_target": f"http://{fake_services.LOOPBACK}:{ports['http']}",
                     "http_port": ports["http"], "dns_host": dns_host, "dns_port": dns_port}
        config = sample_config(fakes, local_dns=not args.no_local_dns)
    if args.print_config:
        print(config, end="")
        return 0

    async def run():
        output = open(args.output, "a", encoding="utf-8") if args.output else None
        server = ReferenceServer(config, args.host, args.port, args.trigger, output,
                                 console_printer)
        await server.start()
        if args.port_file:
            fake_services.write_atomically(args.port_file, f"{server.port}\n")
        print(f"[server] listening on ws://{args.host}:{server.port}/ws/", flush=True)
        done = asyncio.Event()
        loop = asyncio.get_running_loop()
        for sig in (signal.SIGINT, signal.SIGTERM):
            loop.add_signal_handler(sig, done.set)
        status = 0

        async def watch_reports():
            while len(server.of("report")) < args.reports:
                await asyncio.sleep(0.05)
            print(f"[server] {args.reports} report(s) received; closing normally", flush=True)
            done.set()

        async def read_commands():
            reader = asyncio.StreamReader()
            await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
            while line := (await reader.readline()).decode():
                words = line.split()
                try:
                    if len(words) == 2 and words[0] == "trigger" and server.connections:
                        await server.trigger_rounds(max(server.connections), int(words[1]))
                    elif words:
                        print(f"[server] cannot run command: {line.strip()}", flush=True)
                except (TimeoutError, ValueError, ConnectionClosed) as e:
                    print(f"[server] {line.strip()}: {e!r}", flush=True)
                    server._record("command_failed", command=line.strip(), error=repr(e))

        watcher = loop.create_task(watch_reports()) if args.reports > 0 else None
        commands = loop.create_task(read_commands()) if args.control else None
        try:
            await asyncio.wait_for(done.wait(), args.timeout or None)
        except asyncio.TimeoutError:
            print(f"[server] no {args.reports} report(s) within {args.timeout} s", flush=True)
            status = 1
        for task in (watcher, commands):
            if task:
                task.cancel()
        await server.stop(1000)
        if output:
            output.close()
        return status

    return asyncio.run(run())


if __name__ == "__main__":
    sys.exit(main())
