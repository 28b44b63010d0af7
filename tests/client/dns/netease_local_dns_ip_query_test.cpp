/*
 * Runs the two-step lookup against a local TLS server: the query reads a page at the root, cuts a
 * frame address out of its HTML, fetches that address and returns the trimmed body. The fixture
 * serves both steps from scripted answers that a test sets before calling get. Failures are
 * expected to surface as an empty result plus one error line, whereas a page or frame that is
 * merely empty gives an empty result and no log line.
 */
#include "client/dns/netease_local_dns_ip_query.hpp"

#include <gtest/gtest.h>

#include "client/util/text.hpp"
#include "fakes/captured_log.hpp"
#include "fakes/rest_fake_server.hpp"
#include "fakes/scripted_answer.hpp"
#include "fakes/test_tls.hpp"

namespace sondex::client::dns {
namespace {

using sondex::testing::CapturedLog;
using sondex::testing::RestFakeServer;
using sondex::testing::ScopedEnv;
using sondex::testing::ScriptedAnswer;
using sondex::testing::TestTls;

constexpr const char* kError = "请求 calvane 获取 LocalDns 递归公网 IP 发生异常";

class NeteaseLocalDnsIpQueryTest : public ::testing::Test {
 protected:
  NeteaseLocalDnsIpQueryTest() {
    fake_.server().Get("/", page_.handler());
    fake_.server().Get("/frame", frame_.handler());
  }

  // Declared ahead of the server and the answers, so the test certificate authority is in the
  // environment before a query can connect.
  ScopedEnv trust_{"SSL_CERT_FILE", TestTls::instance().caFile()};
  RestFakeServer fake_{true};
  ScriptedAnswer page_;
  ScriptedAnswer frame_;
};

TEST_F(NeteaseLocalDnsIpQueryTest, PageCases) {
  struct Case {
    const char* name;
    std::string page;  // FRAME stands for the frame's absolute address
    int pageStatus;
    std::string frameBody;
    std::optional<std::string> expected;
    bool errorLine;
  };
  const std::string body = " \r\n\t您好，尊敬的网易用户<br>您的LocalDNS 1.2.3.4 \n";
  const std::string trimmed = "您好，尊敬的网易用户<br>您的LocalDNS 1.2.3.4";
  // The search for src starts at iframe, or at the beginning of the page if there is no iframe. A
  // src that stands only before the iframe is therefore an error, while a lone img src is
  // followed. An empty src ends the lookup quietly, but a relative address or one with braces is
  // logged as an error.
  const Case cases[] = {
      {"iframe and src", R"(<a src="x"><iframe src="FRAME" width="1"></iframe>)", 200, body,
       trimmed, false},
      {"src without iframe", R"(<img src='FRAME'>)", 200, "5.6.7.8", "5.6.7.8", false},
      {"src only before iframe", R"(<img src="FRAME"><iframe width="1">)", 200, body, std::nullopt,
       true},
      {"src at the end", "<iframe src=", 200, body, std::nullopt, true},
      {"no closing delimiter", "<iframe src=\"FRAME", 200, body, std::nullopt, true},
      {"empty address", R"(<iframe src="">)", 200, body, std::nullopt, false},
      {"blank frame body", R"(<iframe src="FRAME">)", 200, " \r\n\t ", std::nullopt, false},
      {"empty frame body", R"(<iframe src="FRAME">)", 200, "", std::nullopt, false},
      {"empty page", "", 200, body, std::nullopt, false},
      {"page 404", R"(<iframe src="FRAME">)", 404, body, std::nullopt, true},
      {"page 503", R"(<iframe src="FRAME">)", 503, body, std::nullopt, true},
      {"relative frame address", R"(<iframe src="/frame">)", 200, body, std::nullopt, true},
      {"frame address with a placeholder", R"(<iframe src="FRAME?{x}">)", 200, body, std::nullopt,
       true},
  };
  NeteaseLocalDnsIpQuery query(fake_.host());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string page = c.page;
    // The port is known only at run time, so the absolute address is filled in here; the relative
    // case has no FRAME and stays as written.
    util::replaceAll(page, "FRAME", fake_.baseUrl() + "/frame");
    page_.set(page, {}, c.pageStatus, "text/html; charset=utf-8");
    frame_.set(c.frameBody, {}, 200, "text/plain; charset=utf-8");
    // A new capture per case keeps the line count below from including earlier cases.
    CapturedLog log;
    EXPECT_EQ(query.get(), c.expected);
    auto lines = log.lines();
    // Being fatal, this check also guards the access to lines[0] below.
    ASSERT_EQ(lines.size(), c.errorLine ? 1u : 0u);
    if (c.errorLine) {
      EXPECT_TRUE(lines[0].starts_with(
          std::string("error|com.zov.sondex.client.dns.NeteaseLocalDnsIpQuery|") + kError + "\n\n"))
          << lines[0];
    }
  }
}

TEST_F(NeteaseLocalDnsIpQueryTest, PageIsReadFromTheRootOfTheHost) {
  // An empty page holds no frame address, so the lookup stops after one request and the target
  // list is exactly the root.
  page_.set("", {}, 200, "text/html");
  NeteaseLocalDnsIpQuery query(fake_.host());
  EXPECT_EQ(query.neteaseUri().toString(), "https://" + fake_.host() + "/");
  query.get();
  EXPECT_EQ(fake_.targets(), std::vector<std::string>{"/"});
  EXPECT_EQ(NeteaseLocalDnsIpQuery().neteaseUri().toString(), "https://nstool.netease.com/");
  EXPECT_EQ(query.providerName(), "netease");
  EXPECT_EQ(query.getOrder(), 0);
}

TEST(NeteaseFrameAddressTest, DelimiterIsTheCharacterAfterSrc) {
  EXPECT_EQ(NeteaseLocalDnsIpQuery::frameAddress("<iframe src=|http://a/|>"), "http://a/");
  // The delimiter is a whole character: « takes two bytes in UTF-8, and cutting at single bytes
  // would leave the second one in front of x.
  EXPECT_EQ(NeteaseLocalDnsIpQuery::frameAddress("<iframe src=«x«"), "x");
  EXPECT_EQ(NeteaseLocalDnsIpQuery::frameAddress("src=\"a\" iframe src='b'"), "b");
}

}  // namespace
}  // namespace sondex::client::dns
