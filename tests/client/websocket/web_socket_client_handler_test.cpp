#include "client/websocket/web_socket_client_handler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "client/dns/local_dns_ip_query_service.hpp"
#include "client/http/request_service.hpp"
#include "client/ip/ip_query_service.hpp"
#include "client/json/json_value.hpp"
#include "client/service/config_service.hpp"
#include "client/service/sondex_service.hpp"
#include "fakes/await_condition.hpp"
#include "fakes/captured_log.hpp"
#include "fakes/fake_control_server.hpp"
#include "fakes/hostile_yaml.hpp"
#include "fakes/manual_steady_clock.hpp"
#include "fakes/scripted_http_server.hpp"
#include "fakes/tcp_stall_server.hpp"
#include "fakes/test_tls.hpp"

namespace sondex::client::websocket {
namespace {

using namespace std::chrono_literals;
using fakes::FakeControlConnection;
using fakes::FakeControlServer;

constexpr const char* kGetConfig = R"({"action":"getConfig"})";
constexpr const char* kTrigger = R"({"action":"triggerReport"})";
// The form of a random, version 4 UUID: the third group begins with 4, the fourth with 8, 9, a or
// b.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// The session id inside a "report" frame; fails the test for any other frame.
std::string reportedSessionId(const std::optional<std::string>& frame) {
  // EXPECT is used because ASSERT cannot leave a function that returns a value. The early returns
  // give an empty id instead, which callers check.
  EXPECT_TRUE(frame.has_value());
  if (!frame) return "";
  // Fixes the order of the members and shows that "data" is a string holding JSON text, not a
  // nested object.
  EXPECT_TRUE(frame->starts_with(R"({"action":"report","data":"{\"sessionId\":\")")) << *frame;
  json::JsonValue message = json::parseJson(*frame, json::JsonReadOptions::strict());
  const json::JsonValue* data = message.find("data");
  if (data == nullptr) return "";
  // The second parse is needed because the first one yields the inner document as unescaped text.
  json::JsonValue document = json::parseJson(data->text, json::JsonReadOptions::strict());
  const json::JsonValue* id = document.find("sessionId");
  return id ? id->text : "";
}

std::size_t count(const sondex::testing::CapturedLog& logs, const std::string& text) {
  return logs.matching(text).size();
}

class WebSocketClientHandlerTest : public ::testing::Test {
 protected:
  WebSocketClientHandlerTest() {
    // Milliseconds in place of long waits let the reconnect tests finish quickly. Tests that need
    // other values change the settings before they call start.
    settings.initialDelay = 20ms;
    settings.maxDelay = 1s;
    settings.client.connectStepTimeout = 2s;
    settings.client.sendTimeout = 2s;
    // A fixed address from the range reserved for documentation keeps the results independent of
    // the machine.
    settings.machineAddress = [] { return std::string("203.0.113.7"); };
  }

  // The round callback captures the fixture, so the handler must be gone before it; the tests hold
  // the handler as a local, which ends with the test body.
  std::unique_ptr<WebSocketClientHandler> start(const std::string& base) {
    properties.setUri(base);
    return std::make_unique<WebSocketClientHandler>(
        configService,
        [this] {
          ++rounds;
          return vo::SondexResult{};
        },
        properties, settings);
  }

  // The next connection, which must open with "getConfig".
  FakeControlConnection opened(FakeControlServer& on) {
    auto connection = on.waitForConnection();
    // Throws because a function returning a value cannot use ASSERT; GoogleTest reports the
    // exception as a failure of the test.
    if (!connection) throw std::runtime_error("no connection");
    EXPECT_EQ(connection->nextText(), kGetConfig);
    return *connection;
  }

  // With the handler on `clock`: moves it past every delay and waits until the scheduler has run
  // all that fell due and holds nothing more, so no attempt can come without a new cause.
  bool settled(const WebSocketClientHandler& handler) {
    clock.advance(1h);
    return sondex::testing::awaitCondition([&] { return handler.schedulerIdle(); });
  }

  sondex::testing::ManualSteadyClock clock;  // set as settings.clock by the tests that drive it
  // Declared first and therefore destroyed last, so the capture outlives the other members.
  sondex::testing::CapturedLog logs;
  FakeControlServer server;
  service::ConfigService configService;
  properties::WebSocketClientProperties properties;
  WebSocketClientHandler::Settings settings;
  // Atomic because rounds run on a handler thread while the test reads the count.
  std::atomic<int> rounds{0};
};

TEST_F(WebSocketClientHandlerTest, ConnectsToBaseAddressPlusEncodedMachineAddress) {
  settings.machineAddress = [] { return std::string("a b"); };
  auto handler = start(server.baseUri());
  FakeControlConnection connection = opened(server);

  EXPECT_EQ(connection.target(), "/ws/a%20b");
  // The handler reports the address as joined, with the raw space, while the request target and
  // the log line carry it as %20.
  EXPECT_EQ(handler->websocketUrl(), server.baseUri() + "a b");
  EXPECT_EQ(connection.header("User-Agent"), "");
  EXPECT_EQ(connection.header("Sec-WebSocket-Protocol"), "");
  EXPECT_EQ(connection.header("Sec-WebSocket-Extensions"), "");
  EXPECT_TRUE(logs.waitFor("Successfully connected"));
  EXPECT_EQ(count(logs,
                  "info|com.zov.sondex.client.websocket.WebSocketConnectionManager|"
                  "Connecting to WebSocket at " +
                      server.baseUri() + "a%20b"),
            1u);
}

TEST_F(WebSocketClientHandlerTest, TriggeredRoundOfTheProbeServiceIsReportedWhole) {
  http::RequestService requests;
  ip::IpQueryService ipQueries({});
  dns::LocalDnsIpQueryService egress({});
  // Stands in for the DNS lookups and accepts any arguments. The test expects no lookup, so a call
  // throws; the return type is spelled out because the body never returns a value.
  auto noDns = [](auto&&...) -> dns::Dns& { throw std::logic_error("no DNS family is on"); };
  service::SondexService sondexService(configService, requests, ipQueries, egress,
                                       {noDns, [](const std::string&) -> std::unique_ptr<dns::Dns> {
                                          throw std::logic_error("no DNS family is on");
                                        }});
  properties.setUri(server.baseUri());
  {
    // The inner scope ends the handler before the service is destroyed, so no triggered round can
    // reach a service that is already shut down.
    WebSocketClientHandler handler(configService, sondexService, properties, settings);
    FakeControlConnection connection = opened(server);
    connection.sendText(kTrigger);
    auto frame = connection.nextText();
    std::string id = reportedSessionId(frame);
    EXPECT_TRUE(std::regex_match(id, kUuid)) << id;
    // reportedSessionId does not stop the test on a missing frame, so this guards the dereferences
    // that follow.
    ASSERT_TRUE(frame.has_value());
    // The backslashes are part of the search text, since the report travels as an escaped string
    // inside the frame.
    EXPECT_NE(frame->find(R"(\"tenantId\":\"无法获取\")"), std::string::npos) << *frame;
    EXPECT_NE(frame->find(R"(\"success\":true)"), std::string::npos) << *frame;
  }
  sondexService.destroy();
}

TEST_F(WebSocketClientHandlerTest, InvalidSchemeFailsConstruction) {
  try {
    // The scheme must be rejected on the calling thread, inside the constructor, for the exception
    // to arrive here.
    start("http://127.0.0.1:1/ws/");
    FAIL() << "constructed";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid scheme: http");
  }
}

TEST_F(WebSocketClientHandlerTest, IssueConfigReplacesConfiguration) {
  auto handler = start(server.baseUri());
  FakeControlConnection connection = opened(server);

  // In the raw literal \n stays a JSON escape, which the parser turns into the line breaks that
  // the configuration text needs.
  connection.sendText(R"({"action":"issue_config","data":"config:\n  period: 30\n"})");
  connection.sendText(kTrigger);  // handled only after the configuration
  EXPECT_FALSE(reportedSessionId(connection.nextText()).empty());
  // Can be read without waiting: the report just received answers the trigger, which was sent
  // after the configuration.
  EXPECT_EQ(configService.get()->getPeriod(), 30);
}

struct BadFrame {
  const char* name;
  std::string text;
};
// GoogleTest finds this by argument lookup and prints the row's name instead of the raw bytes of
// the struct.
void PrintTo(const BadFrame& c, std::ostream* os) { *os << c.name; }

// An "issue_config" whose text nests aliases eight times over on nine levels.
std::string aliasBombFrame() {
  std::string data;
  for (char c : sondex::testing::aliasBomb())
    data += c == '\n' ? std::string("\\n") : std::string(1, c);
  return R"({"action":"issue_config","data":")" + data + R"("})";
}

class BadFrameTest : public WebSocketClientHandlerTest,
                     public ::testing::WithParamInterface<BadFrame> {};

// A frame that cannot be handled costs the session but not the client: it closes with the standard
// status for an internal error, keeps its settings and connects again.
TEST_P(BadFrameTest, ClosesWith1011KeepsConfigurationAndReconnects) {
  auto handler = start(server.baseUri());
  FakeControlConnection connection = opened(server);

  connection.sendText(GetParam().text);
  auto closed = connection.waitClosed();
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(closed->code, 1011);
  EXPECT_TRUE(
      logs.waitFor("error|com.zov.sondex.client.websocket.WebSocketClient|Closing "
                   "session due to exception for WebSocketSession[id="));
  EXPECT_TRUE(logs.waitFor("连接错误关闭。错误码：1011，原因：null。将自动尝试重连"));
  // No frame here carries a usable configuration, so 600 is the period that a fresh service starts
  // with.
  EXPECT_EQ(configService.get()->getPeriod(), 600);
  // Takes the new connection and its "getConfig", and throws if none arrives.
  opened(server);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFrameTest,
    ::testing::Values(BadFrame{"notJson", "not json"}, BadFrame{"nullLiteral", "null"},
                      BadFrame{"noAction", R"({"data":"x"})"},
                      BadFrame{"configWithoutData", R"({"action":"issue_config"})"},
                      BadFrame{"unreadableConfig",
                               R"({"action":"issue_config","data":"period: ["})"},
                      BadFrame{"aliasBomb", aliasBombFrame()}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(WebSocketClientHandlerTest, TriggeredRoundsRunOneAtATimeOnTheReadingSide) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  properties.setUri(server.baseUri());
  // Built directly because this round has to block. The promise and the future are declared
  // earlier, so they outlive the handler whose callback refers to them.
  WebSocketClientHandler handler(
      configService,
      [&] {
        // The first round waits for the test; the second sees a count of 2 and passes straight
        // through.
        if (++rounds == 1) released.wait();
        return vo::SondexResult{};
      },
      properties, settings);
  FakeControlConnection connection = opened(server);

  connection.sendText(kTrigger);
  // Sent while the first round is still to be released. If frames were handled side by side, the
  // count would reach 2 during the pause below.
  connection.sendText(kTrigger);
  ASSERT_TRUE(logs.waitFor("收到消息，现在立刻上报检测结果"));
  std::this_thread::sleep_for(100ms);  // room for a wrongly read second frame
  EXPECT_EQ(rounds.load(), 1);
  release.set_value();

  std::string first = reportedSessionId(connection.nextText());
  std::string second = reportedSessionId(connection.nextText());
  EXPECT_TRUE(std::regex_match(first, kUuid)) << first;
  // Both reports belong to one connection and so carry the same session id; ServerCloseTest shows
  // that a new connection gets another.
  EXPECT_EQ(first, second);
  EXPECT_EQ(rounds.load(), 2);
}

TEST_F(WebSocketClientHandlerTest, OtherActionsAreIgnoredSilently) {
  auto handler = start(server.baseUri());
  FakeControlConnection connection = opened(server);
  ASSERT_TRUE(logs.waitFor("Successfully connected"));
  // Counted after the connection has settled, so its own lines are not mistaken for a reaction to
  // the frames below.
  std::size_t before = count(logs, "WebSocketClientHandler");

  connection.sendText(R"({"action":"hello"})");
  connection.sendText(kGetConfig);
  connection.sendText(R"({"action":"report","data":"x"})");
  // Sent last on purpose: frames are handled in order, so its report proves that the three before
  // it have been read.
  connection.sendText(kTrigger);
  EXPECT_FALSE(reportedSessionId(connection.nextText()).empty());
  EXPECT_EQ(count(logs, "WebSocketClientHandler"), before + 1);  // the trigger's own line
  // A zero wait polls: none of the ignored frames may have closed the connection.
  EXPECT_FALSE(connection.waitClosed(0ms).has_value());
}

TEST_F(WebSocketClientHandlerTest, BinaryMessageClosesWith1003AndReconnects) {
  auto handler = start(server.baseUri());
  FakeControlConnection connection = opened(server);

  connection.sendBinary("\x01\x02");
  auto closed = connection.waitClosed();
  ASSERT_TRUE(closed.has_value());
  // 1003 is the standard status for a kind of data that the endpoint does not accept.
  EXPECT_EQ(closed->code, 1003);
  EXPECT_EQ(closed->reason, "Binary messages not supported");
  EXPECT_TRUE(logs.waitFor(
      "连接错误关闭。错误码：1003，原因：Binary messages not supported。将自动尝试重连"));
  opened(server);
}

struct SizeCase {
  const char* name;
  std::string filler;  // repeated to fill the message
  std::size_t units;   // UTF-16 units of the whole message
  // True if a report must come back, false if the session must close with 1009.
  bool handled;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class MessageSizeTest : public WebSocketClientHandlerTest,
                        public ::testing::WithParamInterface<SizeCase> {};

// A "triggerReport" padded in its unread data member to exactly `units` UTF-16 units.
std::string paddedTrigger(const SizeCase& c) {
  std::string head = R"({"action":"triggerReport","data":")";
  std::string tail = R"("})";
  // The emoji lies outside the basic plane and takes two UTF-16 units; the other fillers take one,
  // whatever their length in bytes.
  std::size_t fillerUnits = c.filler == "😀" ? 2 : 1;
  // Head and tail are plain ASCII, so their byte counts, 34 and 2, are also their unit counts. For
  // 8192 units this leaves 8156 for the filler.
  std::size_t room = c.units - head.size() - tail.size();
  std::string body;
  for (std::size_t i = 0; i < room / fillerUnits; ++i) body += c.filler;
  // Makes up an odd rest. With the emoji, 8193 units leave room for 8157: 4078 emojis fill 8156
  // and one "x" the last.
  if (room % fillerUnits != 0) body += "x";
  return head + body + tail;
}

TEST_P(MessageSizeTest, TextUpTo8192UnitsIsHandledLongerClosesWith1009) {
  auto handler = start(server.baseUri());
  FakeControlConnection connection = opened(server);

  connection.sendText(paddedTrigger(GetParam()));
  if (GetParam().handled) {
    EXPECT_FALSE(reportedSessionId(connection.nextText()).empty());
    return;
  }
  auto closed = connection.waitClosed();
  ASSERT_TRUE(closed.has_value());
  // A frame far beyond the limit is refused from its header while the fake is still writing
  // it; the agent's close frame may then be lost in the reset, so the fake may see no status.
  if (closed->code != 0 || GetParam().units < 3 * 8192) {
    EXPECT_EQ(closed->code, 1009);
  }
  // The client's own log carries the status even when the close frame is lost; the reason text is
  // left open.
  EXPECT_TRUE(logs.waitFor("连接错误关闭。错误码：1009，原因："));
  // A message that is too long must not be acted on, although it holds a valid trigger.
  EXPECT_EQ(rounds.load(), 0);
  opened(server);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageSizeTest,
    ::testing::Values(SizeCase{"ascii8192", "a", 8192, true},
                      SizeCase{"ascii8193", "a", 8193, false},
                      SizeCase{"cjk8192", "网", 8192, true},  // 3 bytes per unit
                      SizeCase{"cjk8193", "网", 8193, false},
                      SizeCase{"astral8192", "😀", 8192, true},  // 2 units per character
                      SizeCase{"astral8193", "😀", 8193, false},
                      SizeCase{"farBeyond", "网", 40000, false}),
    [](const auto& instance) { return std::string(instance.param.name); });

struct ServerClose {
  const char* name;
  int code;  // -1: drop the connection, -2: reset it; 0: close frame without status
  const char* reason;
  bool reconnects;
  // Part of a log line that must appear before the test looks for a reconnect.
  std::string line;
};
void PrintTo(const ServerClose& c, std::ostream* os) { *os << c.name; }

class ServerCloseTest : public WebSocketClientHandlerTest,
                        public ::testing::WithParamInterface<ServerClose> {};

TEST_P(ServerCloseTest, NormalCloseEndsAbnormalCloseReconnectsAfterBaseDelay) {
  const ServerClose& c = GetParam();
  settings.initialDelay = 100ms;
  settings.clock = clock;
  auto handler = start(server.baseUri());
  FakeControlConnection connection = opened(server);
  connection.sendText(kTrigger);
  std::string firstId = reportedSessionId(connection.nextText());

  if (c.code == -1) {
    connection.drop();
  } else if (c.code == -2) {
    connection.reset();
  } else {
    connection.close(static_cast<std::uint16_t>(c.code), c.reason);
  }
  ASSERT_TRUE(logs.waitFor(c.line));
  auto closedAt = clock.now();

  if (!c.reconnects) {
    ASSERT_TRUE(settled(*handler));
    EXPECT_EQ(count(logs, "Connecting to WebSocket at"), 1u);
    EXPECT_FALSE(server.waitForConnection(0ms).has_value());
    EXPECT_FALSE(handler->report({}));
    EXPECT_TRUE(logs.waitFor("会话已失效，无法上报检测结果"));
    return;
  }
  ASSERT_TRUE(clock.awaitSleeperUntil(closedAt + settings.initialDelay));
  clock.advance(settings.initialDelay);
  FakeControlConnection again = opened(server);
  EXPECT_GE(clock.now() - closedAt, 90ms);
  again.sendText(kTrigger);
  std::string secondId = reportedSessionId(again.nextText());
  EXPECT_TRUE(std::regex_match(secondId, kUuid));
  EXPECT_NE(secondId, firstId);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerCloseTest,
    ::testing::Values(ServerClose{"normal", 1000, "done", false,
                                  "info|com.zov.sondex.client.websocket.WebSocketClientHandler|"
                                  "正常关闭连接，销毁会话"},
                      ServerClose{"withoutStatus", 0, "", false, "正常关闭连接，销毁会话"},
                      ServerClose{"goingAway", 1001, "bye", true,
                                  "error|com.zov.sondex.client.websocket.WebSocketClientHandler|"
                                  "连接错误关闭。错误码：1001，原因：bye。将自动尝试重连"},
                      ServerClose{"dropped", -1, "", true,
                                  "连接错误关闭。错误码：1006，原因：null。将自动尝试重连"},
                      ServerClose{"reset", -2, "", true,
                                  "error|com.zov.sondex.client.websocket."
                                  "WebSocketClientHandler|服务端发生错误"}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(WebSocketClientHandlerTest, FailedAttemptsBackOffUntilTheServerIsUp) {
  // Nothing listens on this port until the server below is started, so the first attempts are
  // refused.
  std::uint16_t port = fakes::unusedLoopbackPort();
  auto started = std::chrono::steady_clock::now();
  auto handler = start("ws://127.0.0.1:" + std::to_string(port) + "/ws/");
  ASSERT_TRUE(
      logs.waitFor("error|com.zov.sondex.client.websocket.WebSocketConnectionManager|"
                   "Failed to connect",
                   4));
  // Waits of 20, 40 and 80 ms lie between the four attempts; without back-off 60 ms would do.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 140ms);
  // These attempts never opened a session, so no close may be logged for them.
  EXPECT_EQ(count(logs, "连接错误关闭"), 0u);
  EXPECT_FALSE(handler->report({}));

  // Takes the very port that the handler keeps trying, so a later attempt succeeds without a new
  // handler.
  FakeControlServer late(std::nullopt, port);
  FakeControlConnection connection = opened(late);
  connection.sendText(kTrigger);
  EXPECT_FALSE(reportedSessionId(connection.nextText()).empty());
}

// Each way an attempt can fail before a connection exists. The next attempt must come the
// schedule's delay after the failure, however the failed attempt's connection ended.
struct FailedAttempt {
  const char* name;
  // Makes the peer and returns the control address; the peer lives as long as `keep`.
  std::function<std::string(std::shared_ptr<void>& keep)> peer;
  const char* why;                  // in the "Failed to connect" description
  std::chrono::milliseconds takes;  // longest time from an attempt's start to its failure
};
void PrintTo(const FailedAttempt& c, std::ostream* os) { *os << c.name; }

std::string refusingUpgrades(std::shared_ptr<void>& keep, bool closes) {
  auto server = std::make_shared<fakes::ScriptedHttpServer>(
      [closes](const fakes::ScriptedHttpServer::Received&) {
        return fakes::ScriptedHttpServer::Reply{
            fakes::ScriptedHttpServer::response(503, {{"Connection", "close"}}, "busy"), closes};
      });
  keep = server;
  return "ws://127.0.0.1:" + std::to_string(server->port()) + "/ws/";
}

class FailedAttemptTest : public WebSocketClientHandlerTest,
                          public ::testing::WithParamInterface<FailedAttempt> {};

TEST_P(FailedAttemptTest, NextAttemptComesTheScheduledDelayAfterTheFailure) {
  const FailedAttempt& c = GetParam();
  settings.initialDelay = 100ms;
  settings.client.connectStepTimeout = 1s;
  sondex::testing::ScopedEnv untrusted("SSL_CERT_FILE",
                                       sondex::testing::TestTls::instance().otherCaFile());
  std::shared_ptr<void> peer;
  auto handler = start(c.peer(peer));
  ASSERT_TRUE(logs.waitFor("Connecting to WebSocket at", 4, 10s));
  handler->destroy();

  auto attempts = logs.timesOf("Connecting to WebSocket at");
  auto failures = logs.timesOf("Failed to connect");
  ASSERT_GE(failures.size(), 3u);
  std::chrono::milliseconds delay = settings.initialDelay;
  for (std::size_t k = 0; k < 3; ++k, delay *= 2) {
    EXPECT_LE(failures[k] - attempts[k], c.takes) << "attempt " << k + 1;
    auto wait = attempts[k + 1] - failures[k];
    EXPECT_GE(wait, delay - 2ms) << "after failure " << k + 1;
    EXPECT_LE(wait, delay + 300ms) << "after failure " << k + 1;
  }
  EXPECT_GE(logs.matching(c.why).size(), 3u);
  EXPECT_EQ(count(logs, "连接错误关闭"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FailedAttemptTest,
    ::testing::Values(FailedAttempt{"refusedUpgradeThenClosed",
                                    [](auto& keep) { return refusingUpgrades(keep, true); },
                                    "WebSocket upgrade to 127.0.0.1:", 300ms},
                      FailedAttempt{"refusedUpgradeLeftOpen",
                                    [](auto& keep) { return refusingUpgrades(keep, false); },
                                    "WebSocket upgrade to 127.0.0.1:", 300ms},
                      FailedAttempt{"noListener",
                                    [](auto&) {
                                      return "ws://127.0.0.1:" +
                                             std::to_string(fakes::unusedLoopbackPort()) + "/ws/";
                                    },
                                    "TCP connection to 127.0.0.1:", 300ms},
                      FailedAttempt{"stalledUpgrade",
                                    [](auto& keep) {
                                      auto stall =
                                          std::make_shared<sondex::testing::TcpStallServer>(
                                              sondex::testing::TcpStallServer::Mode::kSilent);
                                      keep = stall;
                                      return "ws://127.0.0.1:" + std::to_string(stall->port()) +
                                             "/ws/";
                                    },
                                    "WebSocket upgrade to 127.0.0.1:", 1300ms},
                      FailedAttempt{"untrustedCertificate",
                                    [](auto& keep) {
                                      const auto& tls = sondex::testing::TestTls::instance();
                                      auto secure = std::make_shared<FakeControlServer>(
                                          FakeControlServer::Tls{tls.certFile(), tls.keyFile()});
                                      keep = secure;
                                      return secure->baseUri();
                                    },
                                    "TLS handshake to 127.0.0.1:", 300ms}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(WebSocketClientHandlerTest, AttemptsStopAtTheLimit) {
  settings.initialDelay = 1ms;
  settings.maxDelay = 2ms;
  settings.clock = clock;
  auto handler = start("ws://127.0.0.1:" + std::to_string(fakes::unusedLoopbackPort()) + "/ws/");
  // Each failed attempt schedules the next one its back-off delay later.
  for (std::int32_t attempts = 0; attempts < 30; ++attempts) {
    auto delay = reconnectDelay(attempts, settings.initialDelay, settings.maxDelay);
    ASSERT_TRUE(clock.awaitSleeperUntil(clock.now() + delay)) << "after attempt " << attempts + 1;
    clock.advance(delay);
  }
  ASSERT_TRUE(logs.waitFor("已达到最大重连尝试次数(30)，停止重连"));
  ASSERT_TRUE(settled(*handler));
  EXPECT_EQ(count(logs, "Failed to connect"), 31u);
  EXPECT_EQ(count(logs, "Connecting to WebSocket at"), 31u);
  EXPECT_EQ(count(logs, "已达到最大重连尝试次数"), 1u);
}

TEST_F(WebSocketClientHandlerTest, HeartbeatSendsEmptyPingsEveryInterval) {
  settings.heartbeatInterval = 30ms;
  auto handler = start(server.baseUri());
  FakeControlConnection connection = opened(server);
  // Three pings at 30 ms need about 90 ms, so the two seconds leave a wide margin on a busy
  // machine.
  auto pings = connection.waitForPings(3, 2s);
  ASSERT_GE(pings.size(), 3u);
  for (std::size_t size : pings) EXPECT_EQ(size, 0u);
}

TEST_F(WebSocketClientHandlerTest, WithoutSessionReportAndSendOnlyLog) {
  // No server listens there, so a session never comes into being.
  auto handler = start("ws://127.0.0.1:" + std::to_string(fakes::unusedLoopbackPort()) + "/ws/");
  EXPECT_FALSE(handler->report({}));
  handler->sendMessage("getConfig", std::nullopt);
  // Counted without waiting: both calls must write their line before they return. The two texts
  // differ, one for reports and one for other messages.
  EXPECT_EQ(count(logs,
                  "error|com.zov.sondex.client.websocket.WebSocketClientHandler|"
                  "会话已失效，无法上报检测结果"),
            1u);
  EXPECT_EQ(count(logs,
                  "error|com.zov.sondex.client.websocket.WebSocketClientHandler|"
                  "会话已失效，无法发送数据"),
            1u);
}

TEST_F(WebSocketClientHandlerTest, DestroyClosesWith1000WithoutReconnect) {
  settings.clock = clock;
  auto handler = start(server.baseUri());
  FakeControlConnection connection = opened(server);

  handler->destroy();
  EXPECT_EQ(count(logs, "正常关闭连接，销毁会话"), 1u);  // on the destroying thread
  auto closed = connection.waitClosed();
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(closed->code, 1000);
  ASSERT_TRUE(settled(*handler));
  EXPECT_EQ(count(logs, "Connecting to WebSocket at"), 1u);
  EXPECT_FALSE(server.waitForConnection(0ms).has_value());
  EXPECT_FALSE(handler->report({}));
}

TEST_F(WebSocketClientHandlerTest, DestroyDuringATriggeredRoundClosesAtOnceAndDropsItsReport) {
  std::promise<void> started;
  std::promise<void> release;
  settings.clock = clock;
  properties.setUri(server.baseUri());
  auto handler = std::make_unique<WebSocketClientHandler>(
      configService,
      [&, releaseFuture = release.get_future().share()] {
        started.set_value();
        releaseFuture.wait();
        return vo::SondexResult{};
      },
      properties, settings);
  FakeControlConnection connection = opened(server);
  connection.sendText(kTrigger);
  started.get_future().wait();

  // The round still runs on the connection's reading thread: the close must not wait for it.
  auto destroyed = std::async(std::launch::async, [&] { handler->destroy(); });
  auto closed = connection.waitClosed();
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(closed->code, 1000);
  EXPECT_EQ(destroyed.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(count(logs, "正常关闭连接，销毁会话"), 1u);

  release.set_value();
  EXPECT_TRUE(logs.waitFor(
      "error|com.zov.sondex.client.websocket.WebSocketClientHandler|会话已失效，无法上报检测结果"));
  ASSERT_TRUE(settled(*handler));
  handler.reset();  // joins the reading thread, whose round has ended
  EXPECT_EQ(count(logs, "Closing session due to exception"), 0u);
  EXPECT_FALSE(connection.nextText(0ms).has_value());  // no report
  EXPECT_EQ(count(logs, "Connecting to WebSocket at"), 1u);
  EXPECT_FALSE(server.waitForConnection(0ms).has_value());
}

TEST_F(WebSocketClientHandlerTest, ConcurrentSendersNeverInterleaveFrames) {
  // Pings every millisecond compete with the sending threads for the same connection.
  settings.heartbeatInterval = 1ms;
  auto handler = start(server.baseUri());
  FakeControlConnection connection = opened(server);

  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    // The threads refer to the handler and are joined below, before it can go out of scope.
    senders.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        EXPECT_TRUE(handler->report({}));
        handler->sendMessage("getConfig", std::nullopt);
      }
    });
  }
  for (auto& s : senders) s.join();
  int reports = 0;
  int requests = 0;
  // Four threads sending 25 reports and 25 requests each make 200 frames, in no fixed order
  // between threads.
  for (int i = 0; i < 2 * kThreads * kEach; ++i) {
    auto frame = connection.nextText();
    ASSERT_TRUE(frame.has_value());
    if (*frame == kGetConfig) {
      ++requests;
    } else {
      // A frame mixed with parts of another would neither equal "getConfig" nor parse as a report.
      EXPECT_FALSE(reportedSessionId(frame).empty());
      ++reports;
    }
  }
  EXPECT_EQ(reports, kThreads * kEach);
  EXPECT_EQ(requests, kThreads * kEach);
}

struct DelayCase {
  std::int32_t attempts;
  std::int64_t millis;
};
// The rows have no name, so the attempt count identifies them in the output.
void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.attempts; }

class ReconnectDelayTest : public ::testing::TestWithParam<DelayCase> {};

// The delay is the base doubled once per failed attempt: 1000 ms times 2 to the 9th is 512000, and
// the tenth doubling gives 1024000, which is cut to 600000. At 2000 attempts the doubled value
// fits no 64-bit integer, so the cap has to hold without computing it.
TEST_P(ReconnectDelayTest, DoublesFromBaseUpToCap) {
  EXPECT_EQ(reconnectDelay(GetParam().attempts, 1000ms, 600000ms).count(), GetParam().millis);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReconnectDelayTest,
                         ::testing::Values(DelayCase{0, 1000}, DelayCase{1, 2000},
                                           DelayCase{9, 512000}, DelayCase{10, 600000},
                                           DelayCase{30, 600000}, DelayCase{2000, 600000}));

// TLS: a CA made for the test and trusted through SSL_CERT_FILE only.
class SecureChannelTest : public WebSocketClientHandlerTest {
 protected:
  static FakeControlServer::Tls serving() {
    const auto& tls = sondex::testing::TestTls::instance();
    return {tls.certFile(), tls.keyFile()};
  }
  // A member, so the variable is set before the test body creates a handler.
  sondex::testing::ScopedEnv trusted{"SSL_CERT_FILE",
                                     sondex::testing::TestTls::instance().caFile()};
};

TEST_F(SecureChannelTest, ConnectsWithTrustedCertificateForTheAddress) {
  FakeControlServer secure(serving());
  auto handler = start(secure.baseUri());
  FakeControlConnection connection = opened(secure);
  EXPECT_EQ(connection.serverName(), "");  // no SNI for an address literal
  connection.sendText(kTrigger);
  EXPECT_FALSE(reportedSessionId(connection.nextText()).empty());
}

TEST_F(SecureChannelTest, SendsServerNameAndChecksItForHostNames) {
  std::ifstream hosts("/etc/hosts");
  std::string content((std::istreambuf_iterator<char>(hosts)), std::istreambuf_iterator<char>());
  // The name may stand anywhere among those listed for 127.0.0.1. Without such an entry it might
  // resolve to an address where the fake does not listen, so the test is skipped.
  if (!std::regex_search(content,
                         std::regex(R"((^|\n)127\.0\.0\.1\s+([^\n]*\s)?localhost(\s|$))"))) {
    GTEST_SKIP() << "localhost is not in /etc/hosts";
  }
  FakeControlServer secure(serving());
  // Written out by hand because the host name has to appear in the address, for the server name
  // and the certificate check.
  auto handler = start("wss://localhost:" + std::to_string(secure.port()) + "/ws/");
  FakeControlConnection connection = opened(secure);
  EXPECT_EQ(connection.serverName(), "localhost");
}

TEST_F(SecureChannelTest, UntrustedAuthorityFailsToConnectAndRetries) {
  // Replaces the fixture's trusted authority for this test with one that did not issue the
  // server's certificate.
  sondex::testing::ScopedEnv other("SSL_CERT_FILE",
                                   sondex::testing::TestTls::instance().otherCaFile());
  FakeControlServer secure(serving());
  auto handler = start(secure.baseUri());
  // Waits for two failures, which shows that a failed handshake is retried like a refused
  // connection.
  ASSERT_TRUE(logs.waitFor("Failed to connect", 2));
  EXPECT_GE(logs.matching("TLS handshake to 127.0.0.1:").size(), 2u);
  // The handshake breaks off before a WebSocket is opened, so the fake counts no connection.
  EXPECT_EQ(secure.connectionCount(), 0u);
}

TEST_F(SecureChannelTest, CertificateForAnotherAddressFailsToConnect) {
  FakeControlServer secure(serving(), 0, "127.0.0.2");  // the certificate names 127.0.0.1
  // The authority is still the trusted one, which leaves the address mismatch as the reason for
  // the failure.
  auto handler = start(secure.baseUri());
  ASSERT_TRUE(logs.waitFor("Failed to connect"));
  EXPECT_GE(logs.matching("TLS handshake to 127.0.0.2:").size(), 1u);
  EXPECT_EQ(secure.connectionCount(), 0u);
}

}  // namespace
}  // namespace sondex::client::websocket
