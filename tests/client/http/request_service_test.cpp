/*
 * Runs probe definitions through RequestService and checks the RequestDetail that comes back:
 * whether a response was received, whether it met the constraints, the phase timings and the error
 * texts. A definition that cannot be sent or checked throws std::invalid_argument, while network
 * trouble and mismatches are reported in the detail. Services are made anew for a run, but
 * connections and the event listener are shared across them, so many tests end by checking that
 * the listener holds no leftover timing. The last part uses servers that send endless, highly
 * compressed or very slow answers against a small body limit and a short call limit.
 */
#include "client/http/request_service.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/http/probe_http_util.hpp"
#include "client/json/json_path.hpp"
#include "fakes/captured_log.hpp"
#include "fakes/gzip_text.hpp"
#include "fakes/scripted_http_server.hpp"

namespace sondex::client::http {
namespace {

using fakes::gzip;
using fakes::ScriptedHttpServer;
using Reply = ScriptedHttpServer::Reply;
using Received = ScriptedHttpServer::Received;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

Request makeRequest(std::string method, std::string url) {
  Request r;
  r.setMethod(std::move(method));
  r.setUrl(std::move(url));
  return r;
}

// An absent value is passed on as it is; the test of unusable definitions needs it to build a
// check that has a path but nothing to compare.
Request::JpValue jp(std::string path, std::optional<std::string> value) {
  Request::JpValue v;
  v.setJsonPath(std::move(path));
  v.setValue(std::move(value));
  return v;
}

Reply ok(std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  return {ScriptedHttpServer::response(200, headers, body)};
}

// The detail keeps the address of r and not a copy, so getRequest() may be used only while r
// lives. Tests that pass a temporary read only the other fields afterwards.
RequestDetail run(const Request& r) { return RequestService().execute(r); }

TEST(RequestServiceTest, AnyStatusIsAReceivedResponse) {
  ScriptedHttpServer server(
      [](const Received&) { return Reply{ScriptedHttpServer::response(500, {}, "broken")}; });
  Request r = makeRequest("GET", server.base() + "/x");
  RequestDetail d = run(r);
  EXPECT_EQ(d.getRequest(), &r);
  EXPECT_TRUE(d.isRequestSuccess());
  EXPECT_TRUE(d.isCheckSuccess());
  ASSERT_NE(d.getTiming(), nullptr);
  EXPECT_EQ(d.getRequestErrorMsg(), std::nullopt);
  EXPECT_EQ(d.getCheckErrorMsg(), std::nullopt);
  // Timing and the two success flags make three entries; the error messages are left out because
  // they are absent, not written as null.
  json::OrderedJson j = d.toResult();
  EXPECT_EQ(j.begin().key(), "timing");
  EXPECT_EQ(j.size(), 3u);
  EXPECT_EQ(j["requestSuccess"], true);
  // The listener is shared by the process, so an entry left behind here would stay in memory after
  // the call.
  EXPECT_EQ(ProbeHttpUtil::eventListener().size(), 0u);
}

TEST(RequestServiceTest, PooledSecondCallHasNoLookupOrConnectPhase) {
  ScriptedHttpServer server([](const Received&) { return ok("{}"); });
  // The name localhost is used in place of base(), whose IP literal would have no lookup phase to
  // measure.
  Request r = makeRequest("GET", "http://localhost:" + std::to_string(server.port()) + "/");
  RequestDetail first = run(r);
  RequestDetail second = run(r);
  ASSERT_TRUE(first.getTiming() && second.getTiming());
  const Timing& a = *first.getTiming();
  const Timing& b = *second.getTiming();
  EXPECT_NE(a.dnsStart, 0);
  EXPECT_NE(a.dnsEnd, 0);
  EXPECT_LE(a.dnsEnd, a.connectStart);
  EXPECT_LT(a.connectStart, a.connectEnd);
  EXPECT_LE(a.connectEnd, a.requestStart);
  // Zero marks a phase that did not happen. The second call takes the open connection from the
  // pool, so its lookup and connect times stay zero and their costs read "0.00".
  EXPECT_EQ(b.dnsStart, 0);
  EXPECT_EQ(b.connectStart, 0);
  EXPECT_EQ(b.connectEnd, 0);
  EXPECT_EQ(b.dnsCost(), "0.00");
  EXPECT_EQ(b.connectCost(), "0.00");
  // The measured phases, in the order a call passes them.
  EXPECT_LT(b.callStart, b.requestStart);
  EXPECT_LE(b.requestStart, b.requestEnd);
  EXPECT_LE(b.requestEnd, b.responseStart);
  EXPECT_LE(b.responseStart, b.responseEnd);
  EXPECT_LE(b.responseEnd, b.callEnd);
  // One connection for two requests proves that the zeros above come from reuse and not from
  // phases that went unrecorded.
  EXPECT_EQ(server.connections(), 1);
}

TEST(RequestServiceTest, IpLiteralHostHasNoLookupPhase) {
  ScriptedHttpServer server([](const Received&) { return ok("{}"); });
  RequestDetail d = run(makeRequest("GET", server.base() + "/"));
  ASSERT_TRUE(d.getTiming());
  EXPECT_EQ(d.getTiming()->dnsStart, 0);
  EXPECT_EQ(d.getTiming()->dnsCost(), "0.00");
  // Connecting is still measured, as this server is new and no pooled connection to it exists.
  EXPECT_NE(d.getTiming()->connectEnd, 0);
}

TEST(RequestServiceTest, RequestEndsAfterTheBodyWhenThereIsOne) {
  ScriptedHttpServer server([](const Received&) { return ok("{}"); });
  Request r = makeRequest("POST", server.base() + "/");
  r.setContentType("text/plain");
  // Large enough that sending takes measurable time, so requestEnd can be required to be strictly
  // later than requestStart.
  r.setBody(std::string(200'000, 'x'));
  RequestDetail d = run(r);
  ASSERT_TRUE(d.getTiming());
  EXPECT_LT(d.getTiming()->requestStart, d.getTiming()->requestEnd);
  EXPECT_EQ(server.received().at(0).body.size(), 200'000u);
}

TEST(RequestServiceTest, ChecksStopAtTheFirstMismatchWithItsMessage) {
  ScriptedHttpServer server([](const Received& r) {
    if (r.target == "/404") return Reply{ScriptedHttpServer::response(404, {}, "{}")};
    if (r.target == "/html") return ok("<html>hi</html>", {{"Content-Type", "text/html"}});
    if (r.target == "/empty") return ok("");
    return ok(R"({"code":0,"data":{"id":7},"value":1.50})",
              {{"Content-Type", "application/json"}, {"X-Twice", "one"}, {"x-twice", "two"}});
  });
  struct Case {
    const char* name;
    const char* target;
    std::optional<int> code;
    TextMap headers;
    std::vector<std::pair<std::string, std::string>> body;
    // Absent means that the checks must pass; otherwise it is the whole expected message.
    std::optional<std::string> message;
  };
  // Status is checked first, then headers, then body. The first case is wrong in all three and
  // must report only the status. The value "*" accepts anything that is present, but a missing
  // header fails even against "*" or an empty string and is shown as null. Header names ignore
  // case and the last repeated value counts, while values are compared exactly. JSON numbers are
  // compared in the form they are written back: 1.50 in the body matches "1.5" and not "1.50".
  const Case cases[] = {
      {"status mismatch",
       "/404",
       200,
       {{"X-Any", "*"}},
       {{"$.nothing", "x"}},
       "预期响应码为 200，实际响应码为：404，不匹配，判定接口请求失败"},
      {"status match", "/", 200, {}, {}, std::nullopt},
      {"header missing star",
       "/",
       std::nullopt,
       {{"X-Missing", "*"}},
       {},
       "预期响应头 X-Missing 的值为 *，实际响应头值为：null，不匹配，判定接口请求失败"},
      {"header missing empty",
       "/",
       std::nullopt,
       {{"X-Missing", ""}},
       {},
       "预期响应头 X-Missing 的值为 ，实际响应头值为：null，不匹配，判定接口请求失败"},
      {"header repeated takes last, name case ignored",
       "/",
       std::nullopt,
       {{"X-TWICE", "two"}, {"content-type", "*"}},
       {},
       std::nullopt},
      {"header value case matters",
       "/",
       std::nullopt,
       {{"X-Twice", "TWO"}},
       {},
       "预期响应头 X-Twice 的值为 TWO，实际响应头值为：two，不匹配，判定接口请求失败"},
      {"body values pass",
       "/",
       std::nullopt,
       {},
       {{"$.code", "0"}, {"$.value", "1.5"}},
       std::nullopt},
      {"object gives nothing",
       "/",
       std::nullopt,
       {},
       {{"$.data", "*"}},
       "预期响应体 $.data 的值为 *，实际响应体值为：null，不匹配，判定接口请求失败"},
      {"missing gives nothing",
       "/",
       std::nullopt,
       {},
       {{"$.data.x.y", "*"}},
       "预期响应体 $.data.x.y 的值为 *，实际响应体值为：null，不匹配，判定接口请求失败"},
      {"number text as read back",
       "/",
       std::nullopt,
       {},
       {{"$.value", "1.50"}},
       "预期响应体 $.value 的值为 1.50，实际响应体值为：1.5，不匹配，判定接口请求失败"},
      {"plain text parses but finds nothing",
       "/html",
       std::nullopt,
       {},
       {{"$.code", "*"}},
       "预期响应体 $.code 的值为 *，实际响应体值为：null，不匹配，判定接口请求失败"},
      {"empty body fails to parse",
       "/empty",
       std::nullopt,
       {},
       {{"$.code", "*"}},
       "预期响应体为 JSON，实际响应体解析失败，判定接口请求失败。响应头 Content-Type 为：null"},
  };
  for (const auto& c : cases) {
    Request r = makeRequest("GET", server.base() + c.target);
    r.setRspCodeConstraint(c.code);
    // Empty lists leave the constraint unset, so such a case exercises only the checks it names.
    if (!c.headers.empty()) r.setRspHeadersConstraint(c.headers);
    if (!c.body.empty()) {
      std::vector<Request::JpValue> checks;
      for (const auto& [path, value] : c.body) checks.push_back(jp(path, value));
      r.setRspBodyConstraint(checks);
    }
    RequestDetail d = run(r);
    // A mismatch is a result of the check and not of the transfer: the request still counts as
    // successful and keeps its timing.
    EXPECT_TRUE(d.isRequestSuccess()) << c.name;
    EXPECT_EQ(d.isCheckSuccess(), !c.message.has_value()) << c.name;
    EXPECT_EQ(d.getCheckErrorMsg(), c.message) << c.name;
    EXPECT_NE(d.getTiming(), nullptr) << c.name;
  }
}

TEST(RequestServiceTest, HeadAndNoContentBodiesFailToParse) {
  ScriptedHttpServer server([](const Received& r) {
    if (r.target == "/204") return Reply{ScriptedHttpServer::response(204, {}, "", false)};
    return ok(R"({"code":0})", {{"Content-Type", "application/json"}});
  });
  Request head = makeRequest("HEAD", server.base() + "/");
  // A HEAD answer carries no body, so a body check has nothing to parse. It fails as a parse error
  // that still quotes the Content-Type, and the call's end times are recorded all the same.
  head.setRspBodyConstraint(std::vector{jp("$.code", "0")});
  RequestDetail d = run(head);
  EXPECT_EQ(d.getCheckErrorMsg(),
            "预期响应体为 JSON，实际响应体解析失败，判定接口请求失败。响应头 Content-Type 为："
            "application/json");
  ASSERT_TRUE(d.getTiming());
  EXPECT_NE(d.getTiming()->responseEnd, 0);
  EXPECT_NE(d.getTiming()->callEnd, 0);

  Request noContent = makeRequest("GET", server.base() + "/204");
  noContent.setRspBodyConstraint(std::vector{jp("$.code", "0")});
  EXPECT_THAT(run(noContent).getCheckErrorMsg().value_or(""), ::testing::EndsWith("为：null"));
}

TEST(RequestServiceTest, GzipIsUndoneAndItsHeadersHidden) {
  const std::string body = R"({"code":0,"text":"hello hello hello"})";
  ScriptedHttpServer server([&](const Received& r) {
    // Packs the body only when asked to, so the passing check on $.code below covers both the
    // default Accept-Encoding and the inflating.
    if (r.header("Accept-Encoding") == "gzip") {
      return ok(gzip(body), {{"Content-Encoding", "gzip"}, {"Content-Type", "application/json"}});
    }
    return ok(body, {{"Content-Type", "application/json"}});
  });
  Request r = makeRequest("GET", server.base() + "/");
  r.setRspHeadersConstraint(TextMap{{"Content-Type", "application/json"}});
  r.setRspBodyConstraint(std::vector{jp("$.code", "0")});
  RequestDetail d = run(r);
  EXPECT_TRUE(d.isCheckSuccess()) << d.getCheckErrorMsg().value_or("");

  Request hidden = makeRequest("GET", server.base() + "/");
  // Length and encoding describe the packed bytes, which no longer fit the inflated body, so both
  // headers count as missing once the body has been unpacked.
  hidden.setRspHeadersConstraint(TextMap{{"Content-Length", "*"}});
  EXPECT_EQ(run(hidden).getCheckErrorMsg(),
            "预期响应头 Content-Length 的值为 *，实际响应头值为：null，不匹配，判定接口请求失败");
  hidden.setRspHeadersConstraint(TextMap{{"Content-Encoding", "*"}});
  EXPECT_FALSE(run(hidden).isCheckSuccess());

  // A request with its own Accept-Encoding gets the body as sent.
  ScriptedHttpServer raw([&](const Received&) {
    return ok(gzip(body), {{"Content-Encoding", "gzip"}});
  });
  Request own = makeRequest("GET", raw.base() + "/");
  own.setHeaders(TextMap{{"Accept-Encoding", "gzip"}});
  own.setRspHeadersConstraint(TextMap{{"Content-Encoding", "gzip"}});
  // The packed bytes are not inflated here, so $.code finds nothing in them. The visible
  // Content-Encoding header passes its check first, which lets the body check run at all.
  own.setRspBodyConstraint(std::vector{jp("$.code", "0")});
  EXPECT_THAT(run(own).getCheckErrorMsg().value_or(""), HasSubstr("实际响应体值为：null"));
}

TEST(RequestServiceTest, DefaultHeadersOnlyWhereTheDefinitionSetsNone) {
  ScriptedHttpServer server([](const Received&) { return ok("{}"); });
  Request plain = makeRequest("GET", server.base() + "/a");
  run(plain);
  Request own = makeRequest("GET", server.base() + "/b");
  own.setHeaders(TextMap{{"User-Agent", "mine"},
                         {"Range", "bytes=0-1"},
                         {"X-Pad", "  v \t"},
                         {"X-Empty", ""},
                         {"Accept", ""}});
  run(own);
  auto seen = server.received();
  ASSERT_EQ(seen.size(), 2u);
  // These references point into seen, which therefore has to outlive them.
  const Received& a = seen[0];
  EXPECT_EQ(a.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(a.header("Connection"), "Keep-Alive");
  EXPECT_EQ(a.header("Accept-Encoding"), "gzip");
  EXPECT_EQ(a.header("User-Agent"), "sondex-client/1.0.0");
  EXPECT_EQ(a.count("Accept"), 0);
  EXPECT_EQ(a.count("Expect"), 0);
  const Received& b = seen[1];
  EXPECT_EQ(b.header("User-Agent"), "mine");
  EXPECT_EQ(b.count("Accept-Encoding"), 0);  // not with Range
  // Blanks around the value are trimmed: "  v \t" arrives as "v".
  EXPECT_EQ(b.header("X-Pad"), "v");
  EXPECT_EQ(b.header("X-Empty"), "");
  EXPECT_EQ(b.header("Accept"), "");  // the definition's own empty header is still sent
}

TEST(RequestServiceTest, MethodsAndBodiesAsTheDefinitionSays) {
  ScriptedHttpServer server([](const Received&) { return ok("{}"); });
  struct Case {
    const char* method;
    std::optional<std::string> contentType;
    std::optional<std::string> body;
    const char* sentMethod;
    std::optional<std::string> sentLength;
    std::optional<std::string> sentType;
  };
  // Methods are sent in the case they are written, and lower-case "post" may go without a body
  // where "POST" may not. An empty content type means that no body is sent, whatever the body
  // field holds. With a type, an empty body is still a body and announces length 0. Length counts
  // bytes, so "é" in UTF-8 gives 2.
  const Case cases[] = {
      {"post", std::nullopt, std::nullopt, "post", std::nullopt, std::nullopt},
      {"DELETE", "", "ignored", "DELETE", std::nullopt, std::nullopt},
      {"POST", "application/json; charset=GBK", "", "POST", "0", "application/json; charset=GBK"},
      {"PUT", "text/plain", "é", "PUT", "2", "text/plain"},
  };
  for (const auto& c : cases) {
    Request r = makeRequest(c.method, server.base() + "/m");
    r.setContentType(c.contentType);
    r.setBody(c.body);
    EXPECT_TRUE(run(r).isRequestSuccess()) << c.method;
    // The server is shared by the cases and the calls run one after another, so the last entry
    // belongs to this case.
    Received got = server.received().back();
    EXPECT_EQ(got.method, c.sentMethod);
    EXPECT_EQ(got.header("Content-Length"), c.sentLength) << c.method;
    EXPECT_EQ(got.header("Content-Type"), c.sentType) << c.method;
  }
}

TEST(RequestServiceTest, WebSocketUrlsAreProbedOverHttp) {
  ScriptedHttpServer server([](const Received&) { return ok("{}"); });
  // The scheme is recognised in upper case too, and the request arrives as a plain HTTP GET for
  // /ws.
  Request r = makeRequest("GET", "WS://127.0.0.1:" + std::to_string(server.port()) + "/ws");
  EXPECT_TRUE(run(r).isRequestSuccess());
  EXPECT_EQ(server.received().at(0).target, "/ws");
}

TEST(RequestServiceTest, CharactersThatCannotStandInAUrlArePercentEncoded) {
  struct Case {
    const char* written;  // after "http://127.0.0.1:port"
    const char* sent;     // the request target
  };
  // Only characters that are illegal in a URL change: a blank becomes %20, while "+" stays and an
  // existing %20 is not encoded again to %2520. The fragment is never sent.
  const Case cases[] = {
      {"/w/norm path?q=a b", "/w/norm%20path?q=a%20b"},
      {"/w?q=a+b&r=c d e", "/w?q=a+b&r=c%20d%20e"},
      {"/w?q=%20x", "/w?q=%20x"},
      {"/w/a b#frag ment", "/w/a%20b"},
  };
  ScriptedHttpServer server([](const Received&) { return ok("{}"); });
  for (const Case& c : cases) {
    std::string url = server.base() + c.written;
    Request request = makeRequest("GET", url);
    RequestDetail detail = run(request);
    EXPECT_TRUE(detail.isRequestSuccess()) << c.written;
    EXPECT_EQ(server.received().back().target, c.sent) << c.written;
    EXPECT_EQ(detail.getRequest()->getUrl(), url);  // the definition keeps the URL as written
  }
}

TEST(RequestServiceTest, DefinitionsThatCannotBeSentOrCheckedThrow) {
  ScriptedHttpServer server([](const Received&) { return ok(R"({"a":1})"); });
  // A valid request for each case to spoil, so a throw can only come from the one change made to
  // it.
  auto base = [&] { return makeRequest("GET", server.base() + "/"); };
  struct Case {
    const char* name;
    std::function<void(Request&)> change;
  };
  // A body counts when its content type is not empty. GET therefore fails even with an empty body
  // once a type is set, and PUT with an empty type fails because it is left without the body it
  // needs. A check with no value or with a path that does not parse is an error in the definition
  // and not a mismatch, so it throws as well.
  const Case cases[] = {
      {"absent method", [](Request& r) { r.setMethod(std::nullopt); }},
      {"empty method", [](Request& r) { r.setMethod(""); }},
      {"GET with body",
       [](Request& r) {
         r.setContentType("text/plain");
         r.setBody("");
       }},
      {"HEAD with body",
       [](Request& r) {
         r.setMethod("HEAD");
         r.setContentType("text/plain");
         r.setBody("x");
       }},
      {"POST without body", [](Request& r) { r.setMethod("POST"); }},
      {"PUT with body but empty type",
       [](Request& r) {
         r.setMethod("PUT");
         r.setContentType("");
         r.setBody("x");
       }},
      {"REPORT without body", [](Request& r) { r.setMethod("REPORT"); }},
      {"bad content type",
       [](Request& r) {
         r.setMethod("POST");
         r.setContentType("json");
         r.setBody("{}");
       }},
      {"absent url", [](Request& r) { r.setUrl(std::nullopt); }},
      {"ftp url", [](Request& r) { r.setUrl("ftp://127.0.0.1/x"); }},
      {"relative url", [](Request& r) { r.setUrl("/just/a/path"); }},
      {"empty header name",
       [](Request& r) {
         r.setHeaders(TextMap{{"", "v"}});
       }},
      {"header name with space",
       [](Request& r) {
         r.setHeaders(TextMap{{"X A", "v"}});
       }},
      {"header value with newline",
       [](Request& r) {
         r.setHeaders(TextMap{{"X", "a\r\nB: c"}});
       }},
      {"header value not ASCII",
       [](Request& r) {
         r.setHeaders(TextMap{{"X", "中"}});
       }},
      {"check without value",
       [](Request& r) { r.setRspBodyConstraint(std::vector{jp("$.a", std::nullopt)}); }},
      {"empty path", [](Request& r) { r.setRspBodyConstraint(std::vector{jp("", "1")}); }},
      {"invalid path", [](Request& r) { r.setRspBodyConstraint(std::vector{jp("$[", "1")}); }},
  };
  for (const auto& c : cases) {
    Request r = base();
    c.change(r);
    // The exception leaves execute() instead of being turned into a failed detail, unlike the I/O
    // errors in the tests below.
    EXPECT_THROW(run(r), std::invalid_argument) << c.name;
  }
  // Throwing must not leave a timing behind in the shared listener either.
  EXPECT_EQ(ProbeHttpUtil::eventListener().size(), 0u);
}

TEST(RequestServiceTest, SecretHeaderValuesStayOutOfErrors) {
  Request r = makeRequest("GET", "http://127.0.0.1:9/");
  // The trailing control character makes the value illegal and forces the error whose text is
  // examined.
  r.setHeaders(TextMap{{"Authorization", "Bearer s3cret\x01"}});
  try {
    run(r);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("s3cret")));
  }
}

TEST(RequestServiceTest, BodyCutShortIsARequestFailureAfterTheHead) {
  ScriptedHttpServer server([](const Received&) {
    // Announces 100 bytes but delivers 8, so the failure comes after status and headers have
    // arrived.
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"code\":", true};
  });
  sondex::testing::CapturedLog log;
  Request r = makeRequest("GET", server.base() + "/short");
  RequestDetail d = run(r);
  EXPECT_FALSE(d.isRequestSuccess());
  // The head was received and no constraint was broken, so only the request counts as failed.
  // Without any response both flags are false, as the next test shows.
  EXPECT_TRUE(d.isCheckSuccess());
  // Timing is given only for a call that ran to its end; toResult() then leaves the key out
  // entirely.
  EXPECT_EQ(d.getTiming(), nullptr);
  EXPECT_THAT(d.getRequestErrorMsg().value_or(""),
              StartsWith("sondex::client::http::HttpIoException: "));
  json::OrderedJson j = d.toResult();
  EXPECT_FALSE(j.contains("timing"));
  EXPECT_TRUE(j.contains("requestErrorMsg"));
  bool logged = false;
  for (const auto& line : log.lines())
    logged = logged || line.find("请求 " + *r.getUrl() + " 失败") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_EQ(ProbeHttpUtil::eventListener().size(), 0u);
}

TEST(RequestServiceTest, NoResponseIsAFailureOfBoth) {
  std::uint16_t port;
  {
    ScriptedHttpServer gone([](const Received&) { return ok(""); });
    // Read while the server exists. Leaving the block closes it, so the probe meets a port where
    // nothing listens.
    port = gone.port();
  }
  RequestDetail d = run(makeRequest("GET", "http://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_FALSE(d.isRequestSuccess());
  EXPECT_FALSE(d.isCheckSuccess());
  EXPECT_EQ(d.getTiming(), nullptr);
  EXPECT_TRUE(d.getRequestErrorMsg());
}

TEST(RequestServiceTest, HugeAnnouncedLengthFailsBeforeTheBody) {
  ScriptedHttpServer server([](const Received&) {
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n{}", true};
  });
  RequestDetail d = run(makeRequest("GET", server.base() + "/"));
  EXPECT_FALSE(d.isRequestSuccess());
  EXPECT_TRUE(d.isCheckSuccess());
  // Only two bytes follow the head, so a cut-short error would be possible too. Finding the number
  // in the message shows that the length itself was refused.
  EXPECT_THAT(d.getRequestErrorMsg().value_or(""), HasSubstr("2147483648"));
}

// The limit is on the body that would be buffered: a HEAD answer announces the size of a body it
// does not carry, and a gzip body's announced length is not the length that is kept.
TEST(RequestServiceTest, HugeAnnouncedLengthWithoutABodyToBufferIsFine) {
  const std::string packed = gzip(R"({"code":0})");
  ScriptedHttpServer server([&](const Received& r) {
    if (r.method == "HEAD") {
      return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\n"};
    }
    return Reply{
        "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 4294967296\r\n\r\n" + packed,
        true};
  });
  RequestDetail head = run(makeRequest("HEAD", server.base() + "/big.iso"));
  EXPECT_TRUE(head.isRequestSuccess()) << head.getRequestErrorMsg().value_or("");
  EXPECT_NE(head.getTiming(), nullptr);

  Request packedGet = makeRequest("GET", server.base() + "/packed");
  packedGet.setRspBodyConstraint(std::vector{jp("$.code", "0")});
  RequestDetail d = run(packedGet);
  // The packed body is far shorter than announced, so the request may still fail for that reason.
  // Only a refusal to buffer it is ruled out.
  EXPECT_THAT(d.getRequestErrorMsg().value_or(""), ::testing::Not(HasSubstr("Cannot buffer")));
}

TEST(RequestServiceTest, ParallelProbesShareTheClient) {
  ScriptedHttpServer server(
      [](const Received& r) { return ok("{\"t\":\"" + r.target.substr(1) + "\"}"); });
  std::vector<Request> requests;
  for (int i = 0; i < 32; ++i) {
    Request r = makeRequest("GET", server.base() + "/" + std::to_string(i));
    // The server echoes the path, so a response handed to the wrong probe would fail its check.
    r.setRspBodyConstraint(std::vector{jp("$.t", std::to_string(i))});
    requests.push_back(std::move(r));
  }
  // Sized before the threads start: each thread writes its own element, and the vector never
  // reallocates under them.
  std::vector<RequestDetail> details(requests.size());
  {
    // The jthreads join when this block ends, so the results are complete before the loop below
    // reads them.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      threads.emplace_back([&, i] { details[i] = run(requests[i]); });
    }
  }
  for (const auto& d : details) {
    EXPECT_TRUE(d.isCheckSuccess())
        << d.getCheckErrorMsg().value_or("") << d.getRequestErrorMsg().value_or("");
    EXPECT_NE(d.getTiming(), nullptr);
  }
  EXPECT_EQ(ProbeHttpUtil::eventListener().size(), 0u);
}

// ---- hostile targets: bodies that never end, compression bombs, drips ----

std::string chunk(std::string_view bytes) {
  // The size line is hexadecimal: 64 KiB gives "10000", and a single blank gives "1\r\n \r\n".
  // Empty input would produce "0\r\n\r\n", which ends the body, so pass at least one byte.
  return fmt::format("{:x}\r\n{}\r\n", bytes.size(), bytes);
}

const std::string kChunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";

// A chunked body of `pieces` chunks of 64 KiB (endless when nothing), then its end.
Reply chunkedBody(std::optional<int> pieces, std::string head = kChunkedHead) {
  // Held by pointer so that copies of the lambda share one counter.
  auto left = std::make_shared<std::optional<int>>(pieces);
  Reply reply{std::move(head), true};
  reply.more = [left]() -> std::optional<std::string> {
    if (!*left) return chunk(std::string(64 << 10, ' '));
    if (**left < 0) return std::nullopt;
    // With 2 pieces the counter goes to 1 and 0, giving two chunks, then to -1, giving the closing
    // zero chunk. The next call sees a negative count and returns nothing, which ends the reply.
    return --**left >= 0 ? chunk(std::string(64 << 10, ' ')) : std::string("0\r\n\r\n");
  };
  return reply;
}

// `size` zero bytes gzipped, deflated piece by piece so that they are never held whole.
std::string gzipZeros(std::size_t size) {
  z_stream z{};
  // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
  // own format.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  static const std::string zeros(1 << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  // The condition uses <= so that size 0 still gets one round, which finishes an empty stream.
  // Normally the loop is left through Z_STREAM_END.
  for (std::size_t fed = 0; fed <= size;) {
    std::size_t n = std::min(zeros.size(), size - fed);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(n);
    fed += n;
    // Depends on fed being advanced already: the round that supplies the last bytes must also ask
    // for the finish, or the trailer would be missing.
    int flush = fed == size ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    // A completely filled buffer may mean that more output is waiting, so deflate is called again
    // until it leaves room.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      rc = deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
    if (rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return out;
}

// 1 MiB, the 1048576 that the expected error messages name.
constexpr std::size_t kLimit = 1 << 20;

RequestDetail runLimited(const Request& r, std::chrono::milliseconds callTimeout = 60'000ms) {
  return RequestService(CallLimits{.maxBodySize = kLimit, .callTimeout = callTimeout}).execute(r);
}

// Having a body check makes the service keep the body, and so puts it under maxBodySize. Without
// one the body is read and dropped.
Request withBodyCheck(Request r) {
  r.setRspBodyConstraint(std::vector{jp("$.code", "0")});
  return r;
}

TEST(RequestServiceTest, KeptBodiesStopAtTheirLimit) {
  const std::string bomb = gzipZeros(std::size_t{256} << 20);
  struct Case {
    const char* name;
    std::function<Reply()> reply;
    const char* error;
  };
  // Three ways past the limit: one byte too many in Content-Length, a chunked body with no
  // announced size, and a small packed body that grows to 256 MiB. The last message says "once
  // inflated", which shows that the limit also applies to the output.
  const Case cases[] = {
      {"announced length", [] { return ok(std::string(kLimit + 1, ' ')); },
       "Response body exceeds the limit of 1048576 bytes"},
      {"endless chunked body", [] { return chunkedBody(std::nullopt); },
       "Response body exceeds the limit of 1048576 bytes"},
      {"gzip bomb",
       [&] {
         return ok(bomb, {{"Content-Encoding", "gzip"}});
       },
       "Response body exceeds the limit of 1048576 bytes once inflated"},
  };
  for (const auto& c : cases) {
    ScriptedHttpServer server([&](const Received&) { return c.reply(); });
    RequestDetail d = runLimited(withBodyCheck(makeRequest("GET", server.base() + "/")));
    EXPECT_FALSE(d.isRequestSuccess()) << c.name;
    EXPECT_TRUE(d.isCheckSuccess()) << c.name;
    EXPECT_EQ(d.getTiming(), nullptr) << c.name;
    EXPECT_THAT(d.getRequestErrorMsg().value_or(""), HasSubstr(c.error)) << c.name;
  }
  // Exactly at the limit the body is kept, plain and inflated.
  const std::string full = R"({"code":0,"pad":")" + std::string(kLimit - 19, ' ') + "\"}";
  // The JSON around the padding takes 19 characters, 17 before it and 2 after, so the body is
  // exactly 1048576 bytes long. One more would be refused.
  ASSERT_EQ(full.size(), kLimit);
  ScriptedHttpServer server([&](const Received& r) {
    return r.target == "/gzip" ? ok(gzip(full), {{"Content-Encoding", "gzip"}}) : ok(full);
  });
  for (const char* target : {"/plain", "/gzip"}) {
    RequestDetail d = runLimited(withBodyCheck(makeRequest("GET", server.base() + target)));
    EXPECT_TRUE(d.isCheckSuccess())
        << target << d.getRequestErrorMsg().value_or("") << d.getCheckErrorMsg().value_or("");
  }
  EXPECT_EQ(ProbeHttpUtil::eventListener().size(), 0u);
}

TEST(RequestServiceTest, BodiesWithoutChecksAreReadToTheirEndAndDropped) {
  const std::string bomb = gzipZeros(std::size_t{256} << 20);
  ScriptedHttpServer server([&](const Received& r) {
    if (r.target == "/bomb") return ok(bomb, {{"Content-Encoding", "gzip"}});
    // Half of the packed stream followed by four stray bytes, so inflating breaks in the middle.
    if (r.target == "/broken")
      return ok(bomb.substr(0, bomb.size() / 2) + "xxxx", {{"Content-Encoding", "gzip"}});
    // 512 chunks of 64 KiB are 32 times kLimit. The call still succeeds because nothing of the
    // body is kept.
    return chunkedBody(512);  // 32 MiB
  });
  for (const char* target : {"/long", "/bomb"}) {
    RequestDetail d = runLimited(makeRequest("GET", server.base() + target));
    EXPECT_TRUE(d.isRequestSuccess()) << target << d.getRequestErrorMsg().value_or("");
    ASSERT_NE(d.getTiming(), nullptr) << target;
    EXPECT_GT(d.getTiming()->responseEnd, d.getTiming()->responseStart) << target;
    EXPECT_GE(d.getTiming()->callEnd, d.getTiming()->responseEnd) << target;
  }
  // A broken gzip body still fails, kept or not.
  RequestDetail broken = runLimited(makeRequest("GET", server.base() + "/broken"));
  EXPECT_FALSE(broken.isRequestSuccess());
  EXPECT_THAT(broken.getRequestErrorMsg().value_or(""), HasSubstr("gzip: "));
}

TEST(RequestServiceTest, DrippingTargetIsEndedByTheCallLimit) {
  auto drip = [](std::string head) {
    Reply reply{std::move(head), true};
    // One blank every 50 ms is valid and steady progress, some 30 bytes within the call limit.
    // Neither the size limit nor a timeout for silence would end it, only the limit on the whole
    // call.
    reply.more = [] { return std::optional<std::string>(chunk(" ")); };
    reply.interval = 50ms;
    return reply;
  };
  ScriptedHttpServer server([&](const Received& r) {
    if (r.target == "/head") {  // the head itself never ends
      Reply reply{"HTTP/1.1 200 OK\r\n", true};
      reply.more = [] { return std::optional<std::string>("X-Drip: 1\r\n"); };
      reply.interval = 50ms;
      return reply;
    }
    return drip(kChunkedHead);
  });
  for (const char* target : {"/body", "/head"}) {
    // Kept and dropped bodies are both tried, since the limit has to hold in either case.
    for (bool checks : {false, true}) {
      Request r = makeRequest("GET", server.base() + target);
      if (checks) r = withBodyCheck(r);
      auto start = std::chrono::steady_clock::now();
      RequestDetail d = runLimited(r, 1500ms);
      auto took = std::chrono::steady_clock::now() - start;
      EXPECT_FALSE(d.isRequestSuccess()) << target;
      EXPECT_THAT(d.getRequestErrorMsg().value_or(""), HasSubstr("Call timed out after 1500 ms"))
          << target;
      // The lower bound shows that the call was not given up early, the upper one that it ended
      // soon after its limit instead of following the drip.
      EXPECT_GE(took, 1500ms) << target;
      EXPECT_LT(took, 10s) << target;
    }
  }
  EXPECT_EQ(ProbeHttpUtil::eventListener().size(), 0u);
}

TEST(RequestDetailTest, TextFormsAndEquality) {
  Request r = makeRequest("GET", "http://h/");
  RequestDetail a;
  a.setRequest(&r).setRequestSuccess(true).setCheckErrorMsg("bad");
  // The copy points to the same request, and both value and hash have to agree. Setting a timing
  // on one of them then makes the two differ.
  RequestDetail b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  b.setTiming(std::make_shared<Timing>());
  EXPECT_NE(a, b);
  EXPECT_THAT(a.toString(), StartsWith("RequestDetail(request=Request(method=GET"));
  EXPECT_THAT(a.toString(), HasSubstr(", timing=null, requestSuccess=true, checkSuccess=false, "
                                      "requestErrorMsg=null, checkErrorMsg=bad)"));
  // Only the start is compared, as what follows "@" is not fixed by this test.
  EXPECT_THAT(b.toResult().toString(),
              StartsWith("RequestResult(timing=sondex::client::http::Timing@"));
  // Absent members vanish here, while toString() above prints them as null.
  EXPECT_EQ(json::dump(json::OrderedJson(a.toResult())),
            R"({"requestSuccess":true,"checkSuccess":false,"checkErrorMsg":"bad"})");
}

}  // namespace
}  // namespace sondex::client::http
