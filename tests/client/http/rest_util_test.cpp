/*
 * Drives the shared RestUtil client, and clients built with short time limits, against local fake
 * servers. A test registers canned answers, requests them as text, as a raw response or as a
 * Record, and checks the decoded result or the type of error. The error types split by cause:
 * std::invalid_argument for a URL that cannot be requested, RestStatusError for a 4xx or 5xx
 * answer, RestReadError for content that does not fit the record, and RestIoError for trouble in
 * transport.
 */
#include "client/http/rest_util.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "client/json/json_fields.hpp"
#include "fakes/rest_fake_server.hpp"
#include "fakes/tcp_stall_server.hpp"
#include "fakes/test_tls.hpp"

namespace sondex::client::http {

// Both members are text, so a number keeps the digits it was written with.
struct Record {
  std::optional<std::string> name;
  std::optional<std::string> count;
};

// Refuses anything but an object before reading members, so an array fails at once. Members it
// does not ask for are ignored, a null member becomes absent, and true is read as the text "true".
void readJson(const json::JsonValue& value, Record& out) {
  json::requireObject(value, "Record");
  out.name = json::textMember(value, "name");
  out.count = json::textMember(value, "count");
}

namespace {

using sondex::testing::RestFakeServer;
using sondex::testing::ScopedEnv;
using sondex::testing::TcpStallServer;
using sondex::testing::TestTls;
using namespace std::chrono_literals;

void answer(RestFakeServer& fake, const std::string& path, int status, std::string body,
            std::string contentType) {
  // Captures by value because the handler runs after this function has returned. An empty
  // contentType sets no header here, which lets tests serve answers without declaring a type.
  fake.server().Get(path, [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.body = body;
    if (!contentType.empty()) res.set_header("Content-Type", contentType);
  });
}

TEST(RestUtilTest, SharedClientHasTheProviderTimeOuts) {
  EXPECT_EQ(RestUtil::client().options().connectTimeout, 3000ms);
  EXPECT_EQ(RestUtil::client().options().readTimeout, 5000ms);
  // Equal addresses show that every caller gets the same client, not a copy with equal settings.
  EXPECT_EQ(&RestUtil::client(), &RestUtil::client());
}

// Without a charset, plain and HTML text is read as Latin-1, so each of the six UTF-8 bytes
// becomes a character of its own: E7 turns into C3 A7 and BD into C2 BD. JSON types, including
// those ending in +json, default to UTF-8.
TEST(RestUtilTest, TextIsDecodedByTheContentTypeCharset) {
  RestFakeServer fake;
  const std::string utf8 = "网易";
  // The same two characters as above in GBK, two bytes each, so the decoded result must equal the
  // UTF-8 text.
  const std::string gbk = "\xCD\xF8\xD2\xD7";
  struct Case {
    const char* path;
    std::string body;
    std::string contentType;
    std::string expected;
  };
  const Case cases[] = {
      {"/latin1", utf8, "text/html", "\xC3\xA7\xC2\xBD\xC2\x91\xC3\xA6\xC2\x98\xC2\x93"},
      {"/none", utf8, "", "\xC3\xA7\xC2\xBD\xC2\x91\xC3\xA6\xC2\x98\xC2\x93"},
      {"/gbk", gbk, "text/html; charset=GBK", utf8},
      {"/utf8", utf8, "text/plain;charset=UTF-8", utf8},
      {"/json", utf8, "application/json", utf8},
      {"/problem", utf8, "application/problem+json", utf8},
  };
  for (const auto& c : cases) answer(fake, c.path, 200, c.body, c.contentType);
  for (const auto& c : cases) {
    EXPECT_EQ(RestUtil::client().getForText(fake.baseUrl() + c.path), c.expected) << c.path;
  }
}

// An empty body is reported as absent, not as "". For a record this also means that text/plain
// raises no read error, as there is nothing to convert.
TEST(RestUtilTest, EmptyBodyIsAbsent) {
  RestFakeServer fake;
  answer(fake, "/empty", 200, "", "text/plain");
  answer(fake, "/nocontent", 204, "", "");
  EXPECT_EQ(RestUtil::client().getForText(fake.baseUrl() + "/empty"), std::nullopt);
  EXPECT_EQ(RestUtil::client().getForText(util::Url::parse(fake.baseUrl() + "/nocontent")),
            std::nullopt);
  auto entity = RestUtil::client().getForEntity<Record>(fake.baseUrl() + "/empty");
  EXPECT_EQ(entity.statusCode, 200);
  EXPECT_FALSE(entity.body);
}

TEST(RestUtilTest, ErrorStatusRaisesWithStatusHeadersAndBody) {
  RestFakeServer fake;
  fake.server().Get("/limited", [](const httplib::Request&, httplib::Response& res) {
    res.status = 429;
    res.set_header("Retry-After", "60");
    res.set_content("slow down", "text/plain");
  });
  answer(fake, "/down", 503, "", "");
  // The error carries the whole answer, header names are looked up without regard to case, and
  // what() joins status, reason and quoted body.
  try {
    RestUtil::client().getForText(fake.baseUrl() + "/limited");
    FAIL() << "no error";
  } catch (const RestStatusError& e) {
    EXPECT_EQ(e.statusCode(), 429);
    EXPECT_EQ(e.statusText(), "Too Many Requests");
    EXPECT_TRUE(e.isClientError());
    EXPECT_EQ(e.headers().getFirst("retry-after"), "60");
    EXPECT_EQ(e.body(), "slow down");
    EXPECT_STREQ(e.what(), "429 Too Many Requests: \"slow down\"");
  }
  try {
    // Asking for a record changes nothing here: the status is judged before any conversion, so no
    // read error appears.
    RestUtil::client().getForEntity<Record>(fake.baseUrl() + "/down");
    FAIL() << "no error";
  } catch (const RestStatusError& e) {
    EXPECT_EQ(e.statusCode(), 503);
    EXPECT_TRUE(e.isServerError());
  }
}

TEST(RestUtilTest, RecordIsReadFromJsonContentOnly) {
  RestFakeServer fake;
  const std::string body = R"({"name":"a","extra":{"x":1},"count":30.2936})";
  answer(fake, "/json", 200, body, "application/json; charset=utf-8");
  answer(fake, "/plain", 200, body, "text/plain");
  answer(fake, "/untyped", 200, body, "");
  answer(fake, "/partial", 200, R"({"count":true,"name":null})", "application/json");
  answer(fake, "/object", 200, R"({"name":{"first":"a"}})", "application/json");
  answer(fake, "/array", 200, R"([1,2])", "application/json");
  answer(fake, "/broken", 200, R"({"name":)", "application/json");
  answer(fake, "/null", 200, "null", "application/json");

  auto entity = RestUtil::client().getForEntity<Record>(fake.baseUrl() + "/json");
  ASSERT_TRUE(entity.body);
  EXPECT_EQ(entity.body->name, "a");
  EXPECT_EQ(entity.body->count, "30.2936");  // the number's text as written
  EXPECT_EQ(entity.headers.getFirst("content-type"), "application/json; charset=utf-8");

  auto partial = RestUtil::client().getForEntity<Record>(fake.baseUrl() + "/partial");
  ASSERT_TRUE(partial.body);
  EXPECT_EQ(partial.body->name, std::nullopt);
  EXPECT_EQ(partial.body->count, "true");
  // A JSON null is a valid answer without a record, hence an absent body and no exception.
  EXPECT_FALSE(RestUtil::client().getForEntity<Record>(fake.baseUrl() + "/null").body);

  // The first two bodies are valid JSON but are not declared as such. The others are declared
  // properly and fail on an object where text is expected, an array at the top, and text that
  // breaks off.
  for (const char* path : {"/plain", "/untyped", "/object", "/array", "/broken"}) {
    EXPECT_THROW(RestUtil::client().getForEntity<Record>(fake.baseUrl() + path), RestReadError)
        << path;
  }
}

TEST(RestUtilTest, RedirectsAreFollowedOnlyWithinTheScheme) {
  RestFakeServer fake;
  answer(fake, "/target", 200, "arrived", "text/plain");
  fake.server().Get("/same", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(fake.baseUrl() + "/target", 302);
  });
  fake.server().Get("/relative", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/target", 301);
  });
  fake.server().Get("/tohttps", [&](const httplib::Request&, httplib::Response& res) {
    // Same host and path, but https instead of http, so the scheme is the one thing that stops the
    // redirect.
    res.set_redirect("https://" + fake.host() + "/target", 302);
    res.set_content("moved", "text/plain");
  });
  fake.server().Get("/loop", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/loop", 302);
  });
  const auto& client = RestUtil::client();
  EXPECT_EQ(client.getForText(fake.baseUrl() + "/same"), "arrived");
  EXPECT_EQ(client.getForText(fake.baseUrl() + "/relative"), "arrived");
  // A change of scheme is not followed: the redirect answer itself is the answer.
  RestResponse response = client.exchange(util::Url::parse(fake.baseUrl() + "/tohttps"));
  EXPECT_EQ(response.statusCode, 302);
  EXPECT_EQ(response.body, "moved");
  // A redirect to itself has to end in an error instead of being followed for ever.
  EXPECT_THROW(client.getForText(fake.baseUrl() + "/loop"), RestIoError);
}

TEST(RestUtilTest, UrlsThatCannotBeRequestedFail) {
  for (const char* url : {"/relative/path", "file:///etc/hosts", "ftp://127.0.0.1/x",
                          "http://127.0.0.1/{ip}/json", "http:///nohost"}) {
    EXPECT_THROW(RestUtil::client().getForText(url), std::invalid_argument) << url;
  }
  // This URL is well formed, so the failure comes from connecting and has a different type from
  // those in the loop.
  EXPECT_THROW(RestUtil::client().getForText("http://127.0.0.1:1/"), RestIoError);
}

// The same client succeeds and then fails as SSL_CERT_FILE changes, so the variable has to take
// effect after the client's creation. Reusing an open connection without a new handshake would
// also make the second call succeed.
TEST(RestUtilTest, HttpsVerifiesAgainstTheTrustedRoots) {
  RestFakeServer fake(true);
  answer(fake, "/json", 200, "secure", "text/plain");
  {
    ScopedEnv trust("SSL_CERT_FILE", TestTls::instance().caFile());
    EXPECT_EQ(RestUtil::client().getForText(fake.baseUrl() + "/json"), "secure");
  }
  ScopedEnv other("SSL_CERT_FILE", TestTls::instance().otherCaFile());
  EXPECT_THROW(RestUtil::client().getForText(fake.baseUrl() + "/json"), RestIoError);
}

TEST(RestUtilTest, ConnectAndReadTimeOutsEndTheRequest) {
  // A separate client with limits of 300ms and 500ms keeps the test short; the shared one would
  // wait 3 and 5 seconds.
  RestClient client(RestClientOptions{300ms, 500ms, 20});
  TcpStallServer noAccept(TcpStallServer::Mode::kNoAccept);
  TcpStallServer silent(TcpStallServer::Mode::kSilent);
  auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(client.getForText(noAccept.url()), RestIoError);
  auto connectTook = std::chrono::steady_clock::now() - started;
  started = std::chrono::steady_clock::now();
  try {
    client.getForText(silent.url());
    // ADD_FAILURE, unlike FAIL, lets the test continue to the duration checks.
    ADD_FAILURE() << "no error";
  } catch (const RestIoError& e) {
    EXPECT_NE(std::string(e.what()).find("Read timed out"), std::string::npos) << e.what();
  }
  auto readTook = std::chrono::steady_clock::now() - started;
  // The lower bounds show that the client really waited instead of being turned away at once, with
  // 50ms allowed for timer inaccuracy. The upper bounds are generous to tolerate slow machines.
  EXPECT_GE(connectTook, 250ms);
  EXPECT_LT(connectTook, 3000ms);
  EXPECT_GE(readTook, 450ms);
  EXPECT_LT(readTook, 3000ms);
}

// The 300ms pause stays below the 500ms read limit. That limit covers one wait for data, not the
// whole answer, so a slow sender is accepted as long as bytes keep coming.
TEST(RestUtilTest, SlowButSteadyAnswerIsNotCutOff) {
  RestClient client(RestClientOptions{300ms, 500ms, 20});
  TcpStallServer trickle(TcpStallServer::Mode::kTrickle,
                         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n"
                         "Connection: close\r\n\r\nslow",
                         300ms);
  EXPECT_EQ(client.getForText(trickle.url()), "slow");
}

}  // namespace
}  // namespace sondex::client::http
