#include "client/web/embedded_web_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "client/web/web_socket_test_web.hpp"
#include "fakes/test_platform.hpp"

namespace sondex::client::web {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

/// A plain TCP client on loopback that writes raw request bytes, for requests that a client
/// library would not send (no length) or would not send in parts.
class RawConnection {
 public:
  explicit RawConnection(int port)
      : socket_(sondex::testing::TestSocket::connectTcp("127.0.0.1",
                                                        static_cast<std::uint16_t>(port))) {
    if (socket_.valid()) socket_.setReceiveTimeout(std::chrono::seconds(5));
  }

  bool connected() const { return socket_.valid(); }
  void write(const std::string& bytes) { ASSERT_TRUE(socket_.sendAll(bytes)); }

  /// Reads until `end` has arrived, the peer closes or five seconds pass.
  std::string readUntil(const std::string& end) {
    std::string in;
    char buffer[4096];
    while (in.find(end) == std::string::npos) {
      std::ptrdiff_t n = socket_.recv(buffer, sizeof buffer);
      if (n <= 0) break;
      in.append(buffer, static_cast<std::size_t>(n));
    }
    return in;
  }

 private:
  sondex::testing::TestSocket socket_;
};

constexpr const char* kExpectContinueHead =
    "POST /send HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
    "Content-Length: 5\r\nExpect: 100-continue\r\n\r\n";

WebServerSettings loopbackSettings() {
  WebServerSettings settings;
  settings.host = "127.0.0.1";
  settings.port = 0;
  return settings;
}

/// The server with the endpoint's one operation, as the wiring maps it.
class EmbeddedWebServerTest : public ::testing::Test {
 protected:
  void startWith(WebServerSettings settings) {
    server_.emplace(settings);
    server_->mapPost(std::string(WebSocketTestWeb::kSendPath),
                     [](const std::string&) { return std::string("OK"); });
    server_->start();
  }
  int port() const { return server_->port(); }

  std::optional<EmbeddedWebServer> server_;
};

TEST_F(EmbeddedWebServerTest, AnswersEachMethodAndPath) {
  startWith(loopbackSettings());
  httplib::Client client("127.0.0.1", port());
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    std::string contentType;
    int status;
  };
  const Case cases[] = {
      {"POST", "/send", "hello", "text/plain", 200},
      {"POST", "/send", R"({"a":1})", "application/json", 200},
      {"POST", "/send", "a=1&b=2", "application/x-www-form-urlencoded", 200},
      {"POST", "/send",
       "--xyz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--xyz--\r\n",
       "multipart/form-data; boundary=xyz", 200},
      {"POST", "/send", "", "text/plain", 400},
      {"GET", "/send", "", "", 405},
      {"PUT", "/send", "x", "text/plain", 405},
      {"DELETE", "/send", "", "", 405},
      {"PATCH", "/send", "x", "text/plain", 405},
      {"GET", "/", "", "", 404},
      {"POST", "/other", "x", "text/plain", 404},
      {"POST", "/send/more", "x", "text/plain", 404},
      {"POST", "/sendx", "x", "text/plain", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " body '" + c.body + "'");
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    request.body = c.body;
    if (!c.contentType.empty()) request.set_header("Content-Type", c.contentType);
    auto result = client.send(request);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(result->body, "OK");
      EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain;charset=UTF-8");
      continue;
    }
    if (c.status == 405) {
      EXPECT_EQ(result->get_header_value("Allow"), "POST");
    }
    auto error = nlohmann::ordered_json::parse(result->body);
    std::vector<std::string> keys;
    for (auto& item : error.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "status", "error", "path"}));
    EXPECT_EQ(error["status"], c.status);
    EXPECT_EQ(error["path"], c.path);
    EXPECT_THAT(
        error["timestamp"].get<std::string>(),
        ::testing::MatchesRegex(
            R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2})"));
  }
}

TEST_F(EmbeddedWebServerTest, ErrorTextIsTheStatusReason) {
  startWith(loopbackSettings());
  httplib::Client client("127.0.0.1", port());
  EXPECT_EQ(nlohmann::json::parse(client.Post("/send", "", "text/plain")->body)["error"],
            "Bad Request");
  EXPECT_EQ(nlohmann::json::parse(client.Get("/send")->body)["error"], "Method Not Allowed");
  EXPECT_EQ(nlohmann::json::parse(client.Get("/nothing")->body)["error"], "Not Found");
}

TEST_F(EmbeddedWebServerTest, PostWithoutLengthIsAnsweredAtOnceAsMissingBody) {
  startWith(loopbackSettings());
  RawConnection connection(port());
  ASSERT_TRUE(connection.connected());
  connection.write("POST /send HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_THAT(connection.readUntil("}"), StartsWith("HTTP/1.1 400 Bad Request\r\n"));
}

TEST_F(EmbeddedWebServerTest, ChunkedBodyIsAccepted) {
  startWith(loopbackSettings());
  RawConnection connection(port());
  ASSERT_TRUE(connection.connected());
  connection.write(
      "POST /send HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
      "Connection: close\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
  std::string answer = connection.readUntil("\r\n\r\nOK");
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(answer, HasSubstr("\r\n\r\nOK"));
}

TEST_F(EmbeddedWebServerTest, TakenPortFailsWithPortInUse) {
  startWith(loopbackSettings());
  WebServerSettings same = loopbackSettings();
  same.port = port();
  EmbeddedWebServer second(same);
  try {
    second.start();
    FAIL() << "a second server bound the taken port";
  } catch (const PortInUseError& e) {
    EXPECT_EQ(e.port(), port());
    EXPECT_EQ(std::string(e.what()), "Port " + std::to_string(port()) + " was already in use.");
  }
  httplib::Client client("127.0.0.1", port());
  EXPECT_EQ(client.Post("/send", "hi", "text/plain")->body, "OK");
}

TEST_F(EmbeddedWebServerTest, OtherBindFailureIsNotPortInUse) {
  WebServerSettings settings = loopbackSettings();
  settings.host = "192.0.2.1";  // not an address of this machine: the bind fails locally
  EmbeddedWebServer server(settings);
  try {
    server.start();
    FAIL() << "bound an address the machine does not have";
  } catch (const PortInUseError&) {
    FAIL() << "reported as port in use";
  } catch (const WebServerError& e) {
    EXPECT_THAT(e.what(), HasSubstr("192.0.2.1"));
  }
}

TEST_F(EmbeddedWebServerTest, StopClosesPortAndLetsRunningRequestFinish) {
  startWith(loopbackSettings());
  const int bound = port();
  RawConnection running(bound);
  ASSERT_TRUE(running.connected());
  running.write(kExpectContinueHead);
  ASSERT_THAT(running.readUntil("\r\n\r\n"), StartsWith("HTTP/1.1 100 Continue"));

  auto stopped = std::async(std::launch::async, [&] { server_->stop(); });
  bool refused = false;
  for (int attempt = 0; attempt < 5000 && !refused; ++attempt) {
    refused = !RawConnection(bound).connected();
  }
  ASSERT_TRUE(refused) << "the port stayed open";
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  running.write("hello");
  std::string answer = running.readUntil("\r\n\r\nOK");
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK\r\n"));
  stopped.get();
}

TEST_F(EmbeddedWebServerTest, StopGivesUpOnRequestsAfterGracePeriod) {
  WebServerSettings settings = loopbackSettings();
  settings.shutdownGracePeriod = std::chrono::milliseconds(100);
  startWith(settings);
  RawConnection running(port());
  ASSERT_TRUE(running.connected());
  running.write(kExpectContinueHead);
  ASSERT_THAT(running.readUntil("\r\n\r\n"), StartsWith("HTTP/1.1 100 Continue"));

  server_->stop();  // returns although the request is still waiting for its body
  EXPECT_FALSE(RawConnection(port()).connected());
  running.write("hello");
  EXPECT_THAT(running.readUntil("\r\n\r\nOK"), StartsWith("HTTP/1.1 200 OK\r\n"));
}

}  // namespace
}  // namespace sondex::client::web
