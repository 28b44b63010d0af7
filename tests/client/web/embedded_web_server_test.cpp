#include "client/web/embedded_web_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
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

// Announces five bytes but holds them back. HTTP lets the server ask for them with an interim 100
// answer; once that has been read, the request is known to be in progress, and it ends when the
// test writes "hello".
constexpr const char* kExpectContinueHead =
    "POST /send HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
    "Content-Length: 5\r\nExpect: 100-continue\r\n\r\n";

WebServerSettings loopbackSettings() {
  WebServerSettings settings;
  settings.host = "127.0.0.1";
  // Port 0 lets the system pick a free port, so test programs running side by side do not collide.
  settings.port = 0;
  return settings;
}

/// The server with the endpoint's one operation, as the wiring maps it.
class EmbeddedWebServerTest : public ::testing::Test {
 protected:
  void startWith(WebServerSettings settings) {
    // Built here and not in the fixture's constructor, since each test brings its own settings.
    // The mapping precedes start, so the first request already finds the operation.
    server_.emplace(settings);
    server_->mapPost(std::string(WebSocketTestWeb::kSendPath),
                     [](const std::string&) { return std::string("OK"); });
    server_->start();
  }
  int port() const { return server_->port(); }

  // Empty until startWith has run; port() must not be called before that.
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
    // std::regex: GoogleTest's own matcher has only its "simple" engine on Windows, without [].
    const std::string timestamp = error["timestamp"].get<std::string>();
    EXPECT_TRUE(std::regex_match(
        timestamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")))
        << timestamp;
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

TEST_F(EmbeddedWebServerTest, RoutesTheDecodedPathWithoutQueryAndRefusesOtherMethods) {
  startWith(loopbackSettings());
  struct Case {
    std::string requestLine;
    std::string status;  // the answer's status line
    std::string path;    // the error answer's "path", when it is one
  };
  const Case cases[] = {
      {"POST /%73end HTTP/1.1", "HTTP/1.1 200 OK", ""},
      {"POST /send?to=all HTTP/1.1", "HTTP/1.1 200 OK", ""},
      {"POST /s%20end HTTP/1.1", "HTTP/1.1 404 Not Found", "/s end"},
      {"POST /send%2 HTTP/1.1", "HTTP/1.1 404 Not Found", "/send%2"},
      {"HEAD /send HTTP/1.1", "HTTP/1.1 405 Method Not Allowed", ""},
      {"OPTIONS /send HTTP/1.1", "HTTP/1.1 404 Not Found", "/send"},
      {"TRACE /send HTTP/1.1", "HTTP/1.1 400 Bad Request", "/send"},
      {"MKCOL /send HTTP/1.1", "HTTP/1.1 400 Bad Request", ""},
      {"GET /send HTTP/2.0", "HTTP/1.1 400 Bad Request", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requestLine);
    RawConnection connection(port());
    ASSERT_TRUE(connection.connected());
    connection.write(c.requestLine +
                     "\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\nConnection: close\r\n\r\nx");
    const std::string answer = connection.readUntil("\r\n\r\n}");
    EXPECT_THAT(answer, StartsWith(c.status + "\r\n"));
    if (!c.path.empty() || answer.find('{') != std::string::npos) {
      const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
      EXPECT_EQ(nlohmann::json::parse(body)["path"], c.path) << body;
    }
  }
}

TEST_F(EmbeddedWebServerTest, OversizedRequestsAreAnsweredAndClosed) {
  WebServerSettings settings = loopbackSettings();
  settings.maxBodyBytes = 1000;
  startWith(settings);
  struct Case {
    std::string name;
    std::string request;
    std::string status;
  };
  const Case cases[] = {
      {"long target", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 414 URI Too Long"},
      {"long header", "GET /send HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"long body", "POST /send HTTP/1.1\r\nContent-Length: 1001\r\n\r\n" + std::string(1001, 'b'),
       "HTTP/1.1 413 Payload Too Large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(port());
    ASSERT_TRUE(connection.connected());
    connection.write(c.request);
    const std::string answer = connection.readUntil("}");
    EXPECT_THAT(answer, StartsWith(c.status + "\r\n"));
    EXPECT_THAT(answer, HasSubstr("Connection: close\r\n"));
  }
}

TEST_F(EmbeddedWebServerTest, PostWithoutLengthIsAnsweredAtOnceAsMissingBody) {
  startWith(loopbackSettings());
  RawConnection connection(port());
  ASSERT_TRUE(connection.connected());
  connection.write("POST /send HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // With neither a length nor chunked coding the request has no body. The closing brace ends the
  // flat error object, so reading can stop there without waiting for the connection to close.
  EXPECT_THAT(connection.readUntil("}"), StartsWith("HTTP/1.1 400 Bad Request\r\n"));
}

TEST_F(EmbeddedWebServerTest, ChunkedBodyIsAccepted) {
  startWith(loopbackSettings());
  RawConnection connection(port());
  ASSERT_TRUE(connection.connected());
  connection.write(
      "POST /send HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
      "Connection: close\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
  // Waits for the blank line together with the body, because "OK" alone already occurs in the
  // status line.
  std::string answer = connection.readUntil("\r\n\r\nOK");
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(answer, HasSubstr("\r\n\r\nOK"));
}

TEST_F(EmbeddedWebServerTest, TakenPortFailsWithPortInUse) {
  startWith(loopbackSettings());
  WebServerSettings same = loopbackSettings();
  // Taken from the running server, so the conflict is certain.
  same.port = port();
  EmbeddedWebServer second(same);
  try {
    second.start();
    FAIL() << "a second server bound the taken port";
  } catch (const PortInUseError& e) {
    EXPECT_EQ(e.port(), port());
    EXPECT_EQ(std::string(e.what()), "Port " + std::to_string(port()) + " was already in use.");
  }
  // The failed start must leave the first server answering.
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
    // This clause stands before the general one, so a port-in-use error fails the test even if it
    // is also a WebServerError.
    FAIL() << "reported as port in use";
  } catch (const WebServerError& e) {
    EXPECT_THAT(e.what(), HasSubstr("192.0.2.1"));
  }
}

TEST_F(EmbeddedWebServerTest, StopClosesPortAndLetsRunningRequestFinish) {
  startWith(loopbackSettings());
  // Read before stop begins, because the loop needs the number while another thread is inside
  // stop.
  const int bound = port();
  RawConnection running(bound);
  ASSERT_TRUE(running.connected());
  running.write(kExpectContinueHead);
  ASSERT_THAT(running.readUntil("\r\n\r\n"), StartsWith("HTTP/1.1 100 Continue"));

  // Runs on its own thread, since stop is expected to block until the open request is done.
  auto stopped = std::async(std::launch::async, [&] { server_->stop(); });
  bool refused = false;
  for (int attempt = 0; attempt < 5000 && !refused; ++attempt) {
    // Each round opens and drops a fresh connection; the first refusal shows that the listening
    // socket is closed.
    refused = !RawConnection(bound).connected();
  }
  ASSERT_TRUE(refused) << "the port stayed open";
  // A zero wait just polls: timeout means that stop has not returned, as the request still lacks
  // its body.
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // The five announced bytes complete the request, which frees stop to return; get() then waits
  // for it and passes on any exception.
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
  // Giving up does not cut the request off: its connection still takes the body and delivers the
  // answer.
  running.write("hello");
  EXPECT_THAT(running.readUntil("\r\n\r\nOK"), StartsWith("HTTP/1.1 200 OK\r\n"));
}

/// A loopback client on Boost.Asio that holds its connection open and says as little as it is
/// told to, for the clients that try to starve the server.
class HeldConnection {
 public:
  explicit HeldConnection(int port) : socket_(io_) {
    boost::system::error_code error;
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)},
                    error);
    connected_ = !error;
  }

  bool connected() const { return connected_; }
  bool write(const std::string& bytes) {
    boost::system::error_code error;
    boost::asio::write(socket_, boost::asio::buffer(bytes), error);
    return !error;
  }

  /// Whether the server closes the connection within `wait` while `drip` is sent one byte
  /// every `pause`.
  bool closedByServerWithin(std::chrono::milliseconds wait, const std::string& drip = "",
                            std::chrono::milliseconds pause = std::chrono::milliseconds(50)) {
    bool closed = false;
    bool over = false;  // no more drips once the wait has ended
    char byte;
    std::function<void()> readOne = [&] {
      socket_.async_read_some(boost::asio::buffer(&byte, 1),
                              [&](boost::system::error_code error, std::size_t) {
                                if (error) {
                                  closed = error != boost::asio::error::operation_aborted;
                                  io_.stop();
                                } else {
                                  readOne();
                                }
                              });
    };
    boost::asio::steady_timer timer(io_);
    std::size_t sent = 0;
    std::function<void()> dripOne = [&] {
      if (sent == drip.size()) return;
      timer.expires_after(pause);
      timer.async_wait([&](boost::system::error_code error) {
        if (error || closed || over) return;
        boost::system::error_code ignored;
        boost::asio::write(socket_, boost::asio::buffer(&drip[sent++], 1), ignored);
        dripOne();
      });
    };
    readOne();
    dripOne();
    io_.restart();
    io_.run_for(wait);
    over = true;
    boost::system::error_code ignored;
    timer.cancel();
    socket_.cancel(ignored);
    io_.restart();
    io_.run();
    return closed;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  bool connected_ = false;
};

// Clients that connect and then say nothing, or send a request a byte at a time, must neither
// keep another client's request waiting nor hold their connection past the read limit.
TEST_F(EmbeddedWebServerTest, RequestIsAnsweredWhileManyConnectionsSitIdleOrSendSlowly) {
  startWith(loopbackSettings());
  std::vector<std::unique_ptr<HeldConnection>> held;
  for (int i = 0; i < 300; ++i) {
    held.push_back(std::make_unique<HeldConnection>(port()));
    ASSERT_TRUE(held.back()->connected()) << "connection " << i;
  }
  for (int i = 0; i < 60; ++i) {
    held.push_back(std::make_unique<HeldConnection>(port()));
    ASSERT_TRUE(held.back()->connected());
    ASSERT_TRUE(held.back()->write("POST /send HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le"));
  }
  const auto before = std::chrono::steady_clock::now();
  httplib::Client client("127.0.0.1", port());
  client.set_connection_timeout(5);
  client.set_read_timeout(5);
  auto result = client.Post("/send", "hello", "text/plain");
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "OK");
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

TEST_F(EmbeddedWebServerTest, ConnectionIsClosedWhenItsRequestTakesLongerThanTheReadLimit) {
  struct Case {
    std::string name;
    std::string head;  // sent at once
    std::string drip;  // then one byte every 50 ms, far longer than the limit
  };
  const Case cases[] = {
      {"idle after connecting", "", ""},
      {"dripping the head", "POST /send HTTP/1.1\r\n", std::string(200, 'X')},
      {"dripping the body",
       "POST /send HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n",
       std::string(200, 'b')},
      {"idle after an answered request",
       "POST /send HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\nhi", ""},
  };
  WebServerSettings settings = loopbackSettings();
  settings.readLimit = std::chrono::milliseconds(300);
  startWith(settings);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldConnection connection(port());
    ASSERT_TRUE(connection.connected());
    const auto start = std::chrono::steady_clock::now();
    if (!c.head.empty()) {
      ASSERT_TRUE(connection.write(c.head));
    }
    const bool closed = connection.closedByServerWithin(std::chrono::seconds(3), c.drip);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(closed);
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::seconds(2));
  }
}

}  // namespace
}  // namespace sondex::client::web
