"""Black-box tests of the built agent against loopback peers (see harness.py)."""

import json
import re
import socket
import threading
import time
import unittest
import urllib.error
import urllib.request

import harness
from harness import BANNER_TITLE, VERSION_LINE, Agent, Peers, fake_services

UUID = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
REPORT_TIME = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
# date-time, level in 5, pid, ---, [thread], logger in 40, ":", message
LOG_LINE = re.compile(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(?:Z|[+-]\d\d:\d\d)) "
                      r"(?P<level>[ A-Z]{5}) (?P<pid>\d+) --- \[(?P<thread>[^\]]*)\] "
                      r"(?P<logger>.{40}) : (?P<message>.*)$")
DEFAULT_MEMBERS = ["sessionId", "tenantId", "userId", "success", "reportTime"]
NOT_AVAILABLE = "无法获取"
FRAME_TEXT = (f"{fake_services.GREETING}您的 LocalDNS 递归公网 IP 是 {fake_services.EGRESS_IP} "
              "中国 浙江 杭州 电信 网易")
IP_DETAIL = {"ip": fake_services.PUBLIC_IP, "country": "中国", "region": "浙江省", "city": "杭州",
             "lon": "120.1614", "lat": "30.2936", "isp": "Chinanet"}


def http(method, url, body=None):
    """(status, headers, body text) of one request to the agent's endpoint."""
    request = urllib.request.Request(url, data=body, method=method)
    if body is not None:
        request.add_header("Content-Type", "text/plain")
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    try:
        with opener.open(request, timeout=10) as answer:
            return answer.status, answer.headers, answer.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read().decode()


def records(answers):
    """Answer text lines split into their tab-separated fields."""
    return [line.split("\t") for line in answers]


def setUpModule():
    harness.start_wine()


def tearDownModule():
    harness.stop_wine()


class RunningAgentTest(unittest.TestCase):
    """One agent for the checks that do not disturb it. The server leaves the first "getConfig"
    unanswered, so the first scheduled round (10 s after the timers start) runs with the default
    configuration; then it sends the sample configuration and "triggerReport"."""

    @classmethod
    def setUpClass(cls):
        cls.peers = Peers(config=None)
        cls.agent = Agent(cls.peers, settings=True)
        try:
            cls.agent.wait_started()
            server = cls.peers.server
            cls.first_frame = server.wait_for("getConfig", timeout=10)[0]
            cls.scheduled = server.wait_for("report", timeout=25)[0]
            cls.scheduled_after = cls.scheduled["time"] - cls.first_frame["time"]
            conn = cls.first_frame["conn"]
            cls.peers.call(server.send_config(conn, cls.peers.sample))
            cls.peers.call(server.send(conn, {"action": "triggerReport"}))
            cls.triggered = server.wait_for("report", count=2, timeout=30)[1]
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.agent.kill()
        cls.peers.stop()

    def lines(self):
        return self.agent.output().split("\n")

    def index_of(self, text):
        found = [i for i, line in enumerate(self.lines()) if text in line]
        self.assertTrue(found, f"no console line contains {text!r}")
        return found[0]

    def test_start_up_lines_in_order(self):
        lines = self.lines()
        banner = lines.index(BANNER_TITLE)
        self.assertEqual("", lines[banner + 1], "an empty line follows the banner's title line")
        egress = self.index_of("当前机器 LocalDns 递归公网 IP 信息：")
        address = self.index_of("当前机器 IP 信息：")
        version = self.index_of(VERSION_LINE)
        self.assertLess(banner, egress)
        self.assertLess(egress, address)
        self.assertLess(address, version)
        self.assertEqual(1, sum(VERSION_LINE in line for line in lines))
        # The greeting and the provider's name are cut from the logged copy only.
        logged = FRAME_TEXT.replace(fake_services.GREETING, "").replace("网易", "")
        self.assertTrue(lines[egress].rstrip().endswith(logged.rstrip()), lines[egress])
        detail = ", ".join(f"{k}={v}" for k, v in IP_DETAIL.items())
        self.assertTrue(lines[address].endswith(f"当前机器 IP 信息：IpDetail[{detail}]"),
                        lines[address])

    def test_start_up_asks_the_outside_services(self):
        asked = [(service, path) for service, _, path in self.peers.fakes.requests]
        self.assertIn(("ip_api", "/json/?lang=zh-CN"), asked)
        self.assertIn(("egress", "/"), asked)
        self.assertIn(("egress", "/frame"), asked)

    def test_connects_with_its_public_address_and_asks_for_its_configuration(self):
        connect = self.peers.server.of("connect")[0]
        self.assertEqual("/ws/" + fake_services.PUBLIC_IP, connect["path"])
        self.assertEqual('{"action":"getConfig"}', self.first_frame["frame"])

    def test_first_scheduled_round_reports_without_measurements(self):
        document = self.scheduled["document"]
        self.assertEqual(DEFAULT_MEMBERS, list(document))
        self.assertRegex(document["sessionId"], UUID)
        self.assertEqual(NOT_AVAILABLE, document["tenantId"])
        self.assertEqual(NOT_AVAILABLE, document["userId"])
        self.assertIs(True, document["success"])
        self.assertRegex(document["reportTime"], REPORT_TIME)
        # The timers start after the connection attempt began, so 10 s is a lower bound.
        self.assertGreaterEqual(self.scheduled_after, 9.0)
        self.agent.wait_for_line("开始执行网络检测并上报...", 1)
        self.agent.wait_for_line("网络检测并上报执行完毕", 1)

    def test_triggered_round_carries_every_family(self):
        document = self.triggered["document"]
        families = ["ipInfo", "localDnsIpInfo", "localDns", "serverDns", "requests"]
        if not self.peers.dns_families:  # without localDns no DNS-egress lookup either
            families = ["ipInfo", "requests"]
        self.assertEqual(DEFAULT_MEMBERS[:4] + families + ["reportTime"], list(document))
        self.assertIs(True, document["success"])
        self.assertEqual(self.scheduled["document"]["sessionId"], document["sessionId"])
        self.assertEqual({"fallback": False, "detail": IP_DETAIL}, document["ipInfo"])
        self.agent.wait_for_line("收到消息，现在立刻上报检测结果", 1)

    def test_triggered_round_http_requests(self):
        target = self.peers.info["http_target"]
        port = self.peers.info["http_port"]
        requests = self.triggered["document"]["requests"]
        self.assertEqual([f"GET:{target}/status", f"POST:http://localhost:{port}/echo",
                          f"GET:{target}/status/503"], list(requests))
        passed, posted, failed = requests.values()
        for result in (passed, posted):
            self.assertEqual(["timing", "requestSuccess", "checkSuccess"], list(result))
            self.assertEqual(["callCost", "dnsCost", "connectCost", "requestCost",
                              "responseCost"], list(result["timing"]))
            self.assertIs(True, result["requestSuccess"])
            self.assertIs(True, result["checkSuccess"])
        self.assertIs(True, failed["requestSuccess"])
        self.assertIs(False, failed["checkSuccess"])
        self.assertIn("checkErrorMsg", failed)
        self.assertIn(("http", "POST", "/echo"), self.peers.fakes.requests)

    def test_triggered_round_dns_lookups(self):
        if not self.peers.dns_families:
            self.skipTest("needs root: port 53 and a private /etc/resolv.conf for the agent")
        document = self.triggered["document"]
        self.assertEqual({"fallback": False, "localDns": FRAME_TEXT}, document["localDnsIpInfo"])
        local = document["localDns"]
        self.assertEqual({"probe.sondex.test", "www.sondex.test", "missing.sondex.test"},
                         set(local))
        probe = [["probe.sondex.test.", "300", "IN", "A", "127.0.0.10"],
                 ["probe.sondex.test.", "300", "IN", "A", "127.0.0.11"]]
        self.assertEqual(["domain", "type", "result", "answers", "successful"],
                         list(local["probe.sondex.test"]))
        self.assertEqual(probe, records(local["probe.sondex.test"]["answers"]))
        self.assertEqual(probe, records(local["www.sondex.test"]["answers"]),
                         "an alias gives only its target's records")
        missing = local["missing.sondex.test"]
        self.assertEqual((3, "host not found", [], False),
                         (missing["result"], missing["error"], missing["answers"],
                          missing["successful"]))
        dns_host = self.peers.info["dns_host"]
        self.assertEqual([dns_host], list(document["serverDns"]))
        server = document["serverDns"][dns_host]
        self.assertEqual([["cdn.sondex.test.", "60", "IN", "A", "127.0.0.20"]],
                         records(server["cdn.sondex.test"]["answers"]))
        self.assertEqual((4, "type not found"), (server["v6only.sondex.test"]["result"],
                                                 server["v6only.sondex.test"]["error"]))
        # The machine resolver of the agent was the fake one, not the machine's.
        self.assertIn(("missing.sondex.test.", "A"), self.peers.fakes.dns_queries)

    def test_local_endpoint(self):
        base = f"http://127.0.0.1:{self.agent.http_port}"
        cases = [  # method, path, body, status, answer body or error text
            ("POST", "/send", b"hello", 200, "OK"),
            ("POST", "/send", b'{"json":true}', 200, "OK"),
            ("POST", "/send", b"", 400, "Bad Request"),
            ("POST", "/send", None, 400, "Bad Request"),
            ("GET", "/send", None, 405, "Method Not Allowed"),
            ("PUT", "/send", b"x", 405, "Method Not Allowed"),
            ("DELETE", "/send", None, 405, "Method Not Allowed"),
            ("GET", "/other", None, 404, "Not Found"),
            ("POST", "/send/more", b"x", 404, "Not Found"),
        ]
        for method, path, body, status, expected in cases:
            with self.subTest(method=method, path=path, body=body):
                got, headers, text = http(method, base + path, body)
                self.assertEqual(status, got)
                if status == 200:
                    self.assertEqual(expected, text)
                    self.assertEqual("text/plain;charset=utf-8",
                                     headers["Content-Type"].replace(" ", "").lower())
                else:
                    error = json.loads(text)
                    self.assertEqual(["timestamp", "status", "error", "path"], list(error))
                    self.assertEqual((status, expected, path),
                                     (error["status"], error["error"], error["path"]))

    def test_log_file_lines(self):
        path = self.agent.log_file()
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.assertNotIn(BANNER_TITLE, text, "the banner goes to the console only")
        entries = [m for m in map(LOG_LINE.match, text.split("\n")) if m]
        self.assertTrue(entries, f"no line of {path} has the log layout:\n{text[:2000]}")
        offset = time.localtime().tm_gmtoff
        zone = "Z" if offset == 0 else "%s%02d:%02d" % ("+" if offset > 0 else "-",
                                                         abs(offset) // 3600,
                                                         abs(offset) % 3600 // 60)
        for m in entries:
            self.assertTrue(m[1].endswith(zone), f"{m[1]}: the zone offset is written {zone}")
            self.assertIn(m["level"], (" INFO", " WARN", "ERROR"))
            # Under Wine the log shows the Windows process id, which is not the Unix one.
            if not harness.WINE:
                self.assertEqual(str(self.agent.process.pid), m["pid"])
        self.assertEqual(1, len({m["pid"] for m in entries}), "one process id throughout")
        versions = [m for m in entries if m["message"] == VERSION_LINE]
        self.assertEqual(1, len(versions))
        self.assertEqual("com.zov.sondex.client.SondexClientApp", versions[0]["logger"].rstrip())
        messages = [m["message"] for m in entries]
        for expected in ("开始执行网络检测并上报...", "网络检测并上报执行完毕"):
            self.assertIn(expected, messages)


class ConnectionTest(unittest.TestCase):
    """Agents whose connection the tests break or end; each test has its own."""

    def setUp(self):
        self.peers = Peers(config=None)
        self.addCleanup(self.peers.stop)

    def start_agent(self, *args, **kwargs):
        agent = Agent(self.peers, *args, **kwargs)
        self.addCleanup(agent.kill)
        return agent

    def test_reconnects_after_an_abnormal_close(self):
        agent = self.start_agent()
        agent.wait_started()
        server = self.peers.server
        server.wait_for("getConfig", timeout=10, conn=1)
        for conn, breaking in ((1, lambda: server.close(1, 1011, "test")),
                               (2, lambda: server.drop(2))):
            with self.subTest(conn=conn):
                self.peers.call(breaking())
                closed = server.wait_for("close", timeout=10, conn=conn)[0]
                again = server.wait_for("getConfig", timeout=10, conn=conn + 1)[0]
                # The first reconnection attempt waits 1 s.
                self.assertGreaterEqual(again["time"] - closed["time"], 0.8)
        agent.wait_for_line("连接错误关闭。错误码：1011，原因：test。将自动尝试重连", 5)
        agent.wait_for_line("连接错误关闭。错误码：1006", 5)

    def stops_normally(self, stop):
        agent = self.start_agent()
        agent.wait_started()
        self.peers.server.wait_for("getConfig", timeout=10)
        stop(agent)
        close = self.peers.server.wait_for("close", timeout=5)[0]
        self.assertEqual(1000, close["code"])
        self.assertIn("正常关闭连接，销毁会话", agent.output())
        self.assertEqual(1, len(self.peers.server.of("connect")), "no reconnection")

    @unittest.skipIf(harness.WINE, "Wine ends a process on SIGTERM at once, as TerminateProcess "
                                   "does: no console event reaches it")
    def test_sigterm_closes_the_connection_normally(self):
        self.stops_normally(Agent.terminate)

    def test_ctrl_c_closes_the_connection_normally(self):
        self.stops_normally(Agent.interrupt)

    def test_port_in_use_fails_start_up(self):
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", 0))
            holder.listen()
            port = holder.getsockname()[1]
            agent = self.start_agent(port=port)
            status = agent.wait(60)
        self.assertEqual(1, status)
        report = ["*" * 27, "APPLICATION FAILED TO START", "*" * 27, "", "Description:", "",
                  f"Web server failed to start. Port {port} was already in use.", "",
                  "Action:", "",
                  f"Identify and stop the process that's listening on port {port} or configure "
                  "this application to listen on another port."]
        lines = agent.output().split("\n")
        starts = [i for i, line in enumerate(lines) if line == report[1]]
        self.assertTrue(starts, f"no failure report in:\n{agent.output()}")
        at = starts[0] - 1
        self.assertEqual(report, lines[at:at + len(report)])
        self.assertNotIn(VERSION_LINE, agent.output())
        for close in self.peers.server.of("close"):
            self.assertEqual(1000, close["code"], "the control connection is closed normally")

    def test_empty_argument_key_fails_start_up(self):
        agent = self.start_agent("--=8000")
        self.assertEqual(1, agent.wait(30))
        output = agent.output()
        self.assertIn("Application run failed", output)
        self.assertIn("Invalid argument syntax: --=8000", output)
        self.assertNotIn(VERSION_LINE, output)
        self.assertEqual([], self.peers.server.of("connect"))

    def test_failing_component_is_named_in_the_start_up_failure(self):
        agent = self.start_agent("--websocket.client.uri=http://127.0.0.1:1/ws/",
                                 *fake_services.agent_arguments(self.peers.info),
                                 "--server.port=0", settings=False)
        self.assertEqual(1, agent.wait(60))
        output = agent.output()
        self.assertIn("Application run failed", output)
        self.assertIn("Error creating component with name 'webSocketClientHandler'", output)
        self.assertIn("Invalid scheme: http", output)
        self.assertNotIn(VERSION_LINE, output)


if __name__ == "__main__":
    unittest.main()


class SlowTarget:
    """An HTTP target on loopback that answers each request `delay` seconds after reading it;
    `answered` holds the monotonic times of its answers."""

    def __init__(self, delay):
        self.delay = delay
        self.answered = []
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._answer, args=(conn,), daemon=True).start()

    def _answer(self, conn):
        with conn:
            conn.recv(65536)
            time.sleep(self.delay)
            self.answered.append(time.monotonic())
            try:
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"
                             b"Connection: close\r\n\r\n{}")
            except OSError:
                pass

    def close(self):
        self.listener.close()


class StopDuringRoundTest(unittest.TestCase):
    """A stop request (SIGTERM; Ctrl-C under Wine) while a round waits for a slow HTTP probe:
    the connection closes with 1000 at once, the round's report is dropped, and the process ends
    after the probe."""

    PROBE_SECONDS = 6

    def stop_during_round(self, trigger, round_line, timeout):
        target = SlowTarget(self.PROBE_SECONDS)
        self.addCleanup(target.close)
        config = ("config:\n  period: 600\n  requests:\n    - method: GET\n"
                  f"      url: http://127.0.0.1:{target.port}/slow\n")
        peers = Peers(config=config, trigger=trigger)
        self.addCleanup(peers.stop)
        agent = Agent(peers)
        self.addCleanup(agent.kill)
        agent.wait_started()
        agent.wait_for_line(round_line, timeout)
        time.sleep(0.5)
        signalled = time.monotonic()
        agent.process.send_signal(harness.STOP_SIGNAL)
        close = peers.server.wait_for("close", timeout=5)[0]
        closed_after = close["time"] - (signalled - peers.server._start)
        self.assertEqual(1000, close["code"])
        self.assertLess(closed_after, 1.0, "the close waited for the round")
        self.assertEqual(0, agent.wait(30))
        self.assertTrue(target.answered, "the probe ran to its end before the process ended")
        self.assertEqual([], peers.server.of("report"))
        output = agent.output()
        self.assertIn("会话已失效，无法上报检测结果", output)
        self.assertLess(output.index("正常关闭连接，销毁会话"),
                        output.index("会话已失效，无法上报检测结果"))

    def test_scheduled_round(self):
        self.stop_during_round("never", "开始执行网络检测并上报...", 25)

    def test_triggered_round(self):
        self.stop_during_round("first", "收到消息，现在立刻上报检测结果", 15)
