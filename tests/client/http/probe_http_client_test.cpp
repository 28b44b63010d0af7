/*
 * Drives a ProbeHttpClient against servers on the loopback address and checks both the responses
 * and the requests that arrived. A scripted server gets a handler that turns a Received request
 * into a Reply; after the call, its received() list shows what really went over the wire,
 * redirects and retries included. Plain tests go through send(), which also collects the call's
 * Timing from the listener. The TLS fixture runs an HTTPS server on its own thread, which must be
 * listening before a test begins and be stopped before the thread is joined.
 */
#include "client/http/probe_http_client.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/scripted_http_server.hpp"
#include "fakes/test_tls.hpp"

namespace sondex::client::http {
namespace {

using fakes::ScriptedHttpServer;
using Reply = ScriptedHttpServer::Reply;
using Received = ScriptedHttpServer::Received;
using ::testing::HasSubstr;

class ProbeHttpClientTest : public ::testing::Test {
 protected:
  // Runs one call to its end and leaves its timing in timing_. Without a body the content type is
  // empty; with one it is text/plain, which the redirect test relies on when it looks for
  // Content-Type.
  HttpResponse send(const std::string& method, const std::string& url,
                    std::vector<HttpHeaders::Entry> headers = {},
                    std::optional<std::string> body = std::nullopt) {
    auto call =
        client_.newCall(HttpRequest::create(method, url, headers, body, body ? "text/plain" : ""));
    HttpResponse response = call->execute();
    // The listener finds a timing by the call's address, so it is taken while the call still
    // lives; taking it also removes the entry.
    timing_ = listener_.getTimingAndRemove(call.get());
    return response;
  }

  // Must stay above client_: members are built in order of declaration and destroyed in reverse,
  // so the listener exists for the client's whole life.
  ProbeHttpEventListener listener_;
  ProbeHttpClient client_{listener_};
  std::shared_ptr<Timing> timing_;
};

Reply redirect(int code, const std::string& location) {
  return {ScriptedHttpServer::response(code, {{"Location", location}}, "moved")};
}

TEST_F(ProbeHttpClientTest, RedirectsChangeMethodAndBodyByStatus) {
  struct Case {
    int code;
    const char* method;
    const char* followMethod;
    bool keepsBody;
  };
  // 307 and 308 repeat method and body. The other codes turn POST, PUT and DELETE into a GET
  // without body, but PROPFIND keeps both its method and its body, and HEAD stays HEAD.
  const Case cases[] = {
      {301, "POST", "GET", false},         {302, "POST", "GET", false},  {303, "PUT", "GET", false},
      {300, "DELETE", "GET", false},       {307, "POST", "POST", true},  {308, "PUT", "PUT", true},
      {302, "PROPFIND", "PROPFIND", true}, {302, "HEAD", "HEAD", false},
  };
  for (const auto& c : cases) {
    // The handler holds c by reference, which is fine as the server ends with this iteration.
    ScriptedHttpServer server([&](const Received& r) {
      if (r.target == "/from") return redirect(c.code, "/to");
      return Reply{ScriptedHttpServer::response(200, {}, r.method == "HEAD" ? "" : "done")};
    });
    bool withBody = std::string(c.method) != "HEAD" && std::string(c.method) != "DELETE";
    HttpResponse response = send(c.method, server.base() + "/from", {},
                                 withBody ? std::optional<std::string>("payload") : std::nullopt);
    EXPECT_EQ(response.code(), 200) << c.code << c.method;
    auto seen = server.received();
    ASSERT_EQ(seen.size(), 2u) << c.code << c.method;
    EXPECT_EQ(seen[1].method, c.followMethod) << c.code << c.method;
    EXPECT_EQ(seen[1].body, c.keepsBody ? "payload" : "") << c.code << c.method;
    // Content-Type describes the body, so it must go when the body is dropped and stay when it is
    // repeated.
    EXPECT_EQ(seen[1].header("Content-Type").has_value(), c.keepsBody) << c.code << c.method;
  }
}

TEST_F(ProbeHttpClientTest, AuthorizationStaysOnlyOnTheSameHost) {
  ScriptedHttpServer server(
      [](const Received&) { return Reply{ScriptedHttpServer::response(200, {}, "ok")}; });
  ScriptedHttpServer hop([&](const Received& r) {
    if (r.target == "/start") return redirect(302, "/again");
    if (r.target == "/again") {
      return redirect(302, "http://localhost:" + std::to_string(server.port()) + "/end");
    }
    return Reply{ScriptedHttpServer::response(200, {}, "ok")};
  });
  send("GET", hop.base() + "/start", {{"Authorization", "Basic abc"}});
  auto first = hop.received();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1].header("Authorization"), "Basic abc");
  auto second = server.received();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].count("Authorization"), 0);
}

TEST_F(ProbeHttpClientTest, TwentyFollowUpsAreAllowedTheTwentyFirstFails) {
  ScriptedHttpServer server([](const Received& r) {
    // The path counts the redirects still to come: /20 gives 20 redirects and then the 200, which
    // makes 21 requests in total, while /21 asks for one follow-up more than the limit.
    int n = std::stoi(r.target.substr(1));
    if (n == 0) return Reply{ScriptedHttpServer::response(200, {}, "end")};
    return redirect(302, "/" + std::to_string(n - 1));
  });
  EXPECT_EQ(send("GET", server.base() + "/20").body(), "end");
  try {
    send("GET", server.base() + "/21");
    FAIL() << "no failure";
  } catch (const HttpIoException& e) {
    EXPECT_STREQ(e.what(), "Too many follow-up requests: 21");
  }
}

TEST_F(ProbeHttpClientTest, RetriesAndRefusals) {
  struct Case {
    const char* name;
    std::vector<std::string> replies;  // in order of arrival
    int finalCode;
    std::size_t requests;
  };
  auto status = [](int code, std::vector<std::pair<std::string, std::string>> h = {}) {
    return ScriptedHttpServer::response(code, h, "x");
  };
  // A 408 is repeated once, but not when Retry-After asks for a delay; a 503 is repeated only with
  // Retry-After 0. The request count tells a reply returned at once from one that came after a
  // retry: "408 twice" ends with 408 after two requests and never reaches the scripted 200.
  const Case cases[] = {
      {"408 once", {status(408), status(200)}, 200, 2},
      {"408 twice", {status(408), status(408), status(200)}, 408, 2},
      {"408 with delay", {status(408, {{"Retry-After", "5"}}), status(200)}, 408, 1},
      {"503 retry-after 0", {status(503, {{"Retry-After", "0"}}), status(200)}, 200, 2},
      {"503 without retry-after", {status(503), status(200)}, 503, 1},
      {"401 returned", {status(401, {{"WWW-Authenticate", "Basic"}}), status(200)}, 401, 1},
      {"redirect to ftp not followed", {status(302, {{"Location", "ftp://127.0.0.1/x"}})}, 302, 1},
  };
  for (const auto& c : cases) {
    std::atomic<std::size_t> next{0};
    // at() throws on a request beyond the script, so a client that retries too often cannot get a
    // made-up answer.
    ScriptedHttpServer server([&](const Received&) { return Reply{c.replies.at(next++)}; });
    EXPECT_EQ(send("GET", server.base() + "/").code(), c.finalCode) << c.name;
    EXPECT_EQ(server.received().size(), c.requests) << c.name;
  }
  // No proxy is configured here, so a 407 from the target itself is an error and not a response to
  // hand back.
  ScriptedHttpServer proxy([&](const Received&) { return Reply{status(407)}; });
  EXPECT_THROW(send("GET", proxy.base() + "/"), HttpIoException);
}

// A retried status that comes again is the final answer: its announced size is checked like any
// other before the body is read.
TEST_F(ProbeHttpClientTest, SecondRetryStatusIsFinalAndItsLengthIsChecked) {
  const std::pair<int, const char*> cases[] = {
      {408, ""}, {408, "Retry-After: 0\r\n"}, {503, "Retry-After: 0\r\n"}};
  for (const auto& [code, retryAfter] : cases) {
    std::string head = fmt::format("HTTP/1.1 {} Again\r\n{}", code, retryAfter);
    std::atomic<int> n{0};
    ScriptedHttpServer server([&](const Received&) {
      if (n++ == 0) return Reply{head + "Content-Length: 1\r\n\r\nx"};
      return Reply{head + "Content-Length: 2147483648\r\n\r\n", true};
    });
    // No exception here even for the second reply: the announced length is refused only when
    // body() is called, so code and headers stay readable.
    HttpResponse r = send("GET", server.base() + "/");
    EXPECT_EQ(r.code(), code);
    EXPECT_EQ(server.received().size(), 2u) << code;
    try {
      r.body();
      ADD_FAILURE() << code << ": the body was read";
    } catch (const HttpIoException& e) {
      EXPECT_THAT(e.what(), HasSubstr("content length: 2147483648")) << code;
    }
  }
}

TEST_F(ProbeHttpClientTest, RepeatedResponseHeadersStayInOrder) {
  ScriptedHttpServer server([](const Received&) {
    return Reply{ScriptedHttpServer::response(
        200, {{"Set-Cookie", "a=1"}, {"X-B", "b"}, {"set-cookie", "c=2"}}, "")};
  });
  HttpResponse r = send("GET", server.base() + "/");
  std::vector<std::string> cookies;
  for (const auto& [name, value] : r.headers()) {
    if (name == "Set-Cookie" || name == "set-cookie") cookies.push_back(value);
  }
  EXPECT_EQ(cookies, (std::vector<std::string>{"a=1", "c=2"}));
  // Lookup ignores case and gives the last value, while iteration above yields both entries with
  // their names as sent.
  EXPECT_EQ(r.headers().get("SET-COOKIE"), "c=2");
}

TEST_F(ProbeHttpClientTest, NoCookiesAreKept) {
  ScriptedHttpServer server([](const Received&) {
    return Reply{ScriptedHttpServer::response(200, {{"Set-Cookie", "session=1; Path=/"}}, "")};
  });
  // Both requests use the same client, so a cookie store would show itself in the second one.
  send("GET", server.base() + "/");
  send("GET", server.base() + "/");
  EXPECT_EQ(server.received().at(1).count("Cookie"), 0);
}

TEST(ProbeHttpClientTimeoutTest, SilentServerHitsTheReadTimeout) {
  ProbeHttpEventListener listener;
  ProbeHttpSettings settings;
  settings.readTimeout = std::chrono::milliseconds(200);
  ProbeHttpClient client(listener, settings);
  ScriptedHttpServer server([](const Received&) {
    // The reply is held back for 30 seconds against a read timeout of 200 ms, so the client has to
    // give up first.
    return Reply{ScriptedHttpServer::response(200, {}, "late"), false, std::chrono::seconds(30)};
  });
  auto call = client.newCall(HttpRequest::create("GET", server.base() + "/", {}, std::nullopt, ""));
  try {
    call->execute();
    FAIL() << "no time-out";
  } catch (const HttpIoException& e) {
    EXPECT_THAT(e.what(), HasSubstr("Read timed out"));
  }
}

// A self-signed certificate for "localhost" only, made for this process.
class TlsTest : public ::testing::Test {
 protected:
  static const std::string& certFile() {
    return sondex::testing::TestTls::instance().localhostCertFile();
  }
  static const std::string& keyFile() {
    return sondex::testing::TestTls::instance().localhostKeyFile();
  }

  void SetUp() override {
    server_ = std::make_unique<httplib::SSLServer>(certFile().c_str(), keyFile().c_str());
    server_->Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("secure", "text/plain");
    });
    // Binding happens before the thread starts, so port_ is known to the test and is not written
    // while the other thread runs.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop() before the listen loop runs would be lost, and the join would hang.
    while (!server_->is_running()) std::this_thread::yield();
  }
  // stop() makes listen_after_bind() return, and only then can join() finish. Destroying a thread
  // that is still joinable would terminate the process.
  void TearDown() override {
    server_->stop();
    thread_.join();
  }

  // Client and call are gone when this returns, yet callers still read the code and the body, so
  // the response must not depend on either.
  HttpResponse get(const std::string& host, ProbeHttpSettings settings) {
    ProbeHttpClient client(listener_, settings);
    auto call = client.newCall(HttpRequest::create(
        "GET", "https://" + host + ":" + std::to_string(port_) + "/", {}, std::nullopt, ""));
    return call->execute();
  }

  ProbeHttpEventListener listener_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(TlsTest, TrustedThroughSslCertFile) {
  // Set before get() builds its client. The settings passed are defaults, so trust can only come
  // from this variable.
  sondex::testing::ScopedEnv trust("SSL_CERT_FILE", certFile());
  HttpResponse r = get("localhost", {});
  EXPECT_EQ(r.code(), 200);
  EXPECT_EQ(r.body(), "secure");
}

TEST_F(TlsTest, UntrustedCertificateAndWrongNameFail) {
  ProbeHttpSettings otherRoots;
  sondex::testing::TempDir empty;
  // An empty PEM file and an empty directory replace the default roots, so the server's
  // certificate has no issuer to be found.
  std::ofstream(empty / "none.pem").flush();
  otherRoots.caDir = empty.path().string();
  otherRoots.caFile = (empty / "none.pem").string();
  EXPECT_THROW(get("localhost", otherRoots), HttpIoException);
  ProbeHttpSettings trusted;
  trusted.caFile = certFile();
  EXPECT_THROW(get("127.0.0.1", trusted), HttpIoException);  // the certificate names localhost
}

// nghttpd serves HTTP/2 over TLS only; the client must pick it through ALPN.
TEST_F(TlsTest, Http2WhenTheServerOffersIt) {
  const auto nghttpdProgram = sondex::testing::findProgram("nghttpd");
  if (!nghttpdProgram) GTEST_SKIP() << "nghttpd not installed";
  sondex::testing::TempDir www;
  // The temporary stream closes at the end of the statement, so the file is complete before
  // nghttpd can serve it.
  std::ofstream(www / "a.json") << R"({"code":0})";
  // A port that is free now; nghttpd takes it a moment later.
  const std::uint16_t port = sondex::testing::TestSocket::listenTcp("127.0.0.1").localPort();
  sondex::testing::ChildProcess nghttpd(
      *nghttpdProgram, {"--address=127.0.0.1", "-d", www.path().string(), std::to_string(port),
                        keyFile(), certFile()});
  // At most 200 tries with 10 ms between them, about two seconds plus connect time. If the server
  // never comes up, the request below fails the test.
  for (int i = 0; i < 200; ++i) {  // until it accepts connections
    if (sondex::testing::TestSocket::connectTcp("127.0.0.1", port).valid()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ProbeHttpSettings trusted;
  trusted.caFile = certFile();
  ProbeHttpClient client(listener_, trusted);
  auto call = client.newCall(HttpRequest::create(
      "GET", "https://localhost:" + std::to_string(port) + "/a.json", {}, std::nullopt, ""));
  HttpResponse r = call->execute();
  nghttpd.stop();
  EXPECT_EQ(r.protocol(), "HTTP/2");
  EXPECT_EQ(r.body(), R"({"code":0})");
  EXPECT_EQ(r.headers().get("Content-Type"), "application/json");
  EXPECT_NE(listener_.getTimingAndRemove(call.get())->connectEnd, 0);
}

}  // namespace
}  // namespace sondex::client::http
