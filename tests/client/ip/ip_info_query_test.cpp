/*
 * Runs IpInfoQuery against a local fake server with a movable clock and a test certificate.
 * Scripted answers drive get(), and the tests check how the loc text becomes coordinates, which
 * failures are logged, and that status 429 starts a pause while the other failures tried here do
 * not.
 */
#include "client/ip/ip_info_query.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "fakes/captured_log.hpp"
#include "fakes/rest_fake_server.hpp"
#include "fakes/scripted_answer.hpp"
#include "fakes/test_tls.hpp"

namespace sondex::client::ip {
namespace {

using sondex::testing::CapturedLog;
using sondex::testing::RestFakeServer;
using sondex::testing::ScopedEnv;
using sondex::testing::ScriptedAnswer;
using sondex::testing::TestTls;

constexpr std::int64_t kNow = 1'700'000'000'000;

// locMember is pasted in as raw JSON, so it must bring its own trailing comma or be empty;
// otherwise the whole body stops being valid JSON.
std::string answerWithLoc(const std::string& locMember) {
  return R"({"ip":"5.6.7.8","city":"Beijing","region":"Beijing","country":"CN",)" + locMember +
         R"("org":"AS4808 China Unicom","postal":"100000","timezone":"Asia/Shanghai"})";
}

class IpInfoQueryTest : public ::testing::Test {
 protected:
  IpInfoQueryTest() {
    fake_.server().Get("/json", answer_.handler());
    // The pattern needs a segment before /json, so requests without an address depend on the
    // separate route above.
    fake_.server().Get(R"(/[^/]+/json)", answer_.handler());
  }

  IpInfoQuery query() {
    return IpInfoQuery(fake_.host(), [this] { return now_.load(); });
  }

  // Members are initialised in declaration order, so this must stay above the server and before
  // any query is made: the certificate path has to be in the environment by then.
  ScopedEnv trust_{"SSL_CERT_FILE", TestTls::instance().caFile()};
  RestFakeServer fake_{true};
  ScriptedAnswer answer_;
  std::atomic<std::int64_t> now_{kNow};
};

TEST_F(IpInfoQueryTest, LocIsSplitAtTheFirstComma) {
  struct Case {
    const char* loc;
    std::optional<std::pair<std::string, std::string>> latLon;  // nullopt: failure
  };
  // The text is split but not checked as numbers: "1,2,3" gives latitude "1" and longitude "2,3",
  // and a lone comma gives two empty strings and still succeeds. No comma, a missing member or
  // null makes the call fail with one log line.
  const Case cases[] = {
      {R"("loc":"39.9075,116.3972",)", std::pair{"39.9075", "116.3972"}},
      {R"("loc":"1,2,3",)", std::pair{"1", "2,3"}},
      {R"("loc":",",)", std::pair{"", ""}},
      {R"("loc":"39.9",)", std::nullopt},
      {"", std::nullopt},
      {R"("loc":null,)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loc);
    CapturedLog log;
    answer_.set(answerWithLoc(c.loc));
    IpInfoQuery q = query();
    auto detail = q.get();
    if (c.latLon) {
      ASSERT_TRUE(detail);
      // The pair holds latitude first, while IpDetail takes longitude first, hence second before
      // first.
      EXPECT_EQ(*detail, IpDetail("5.6.7.8", "CN", "Beijing", "Beijing", c.latLon->second,
                                  c.latLon->first, "AS4808 China Unicom"));
      EXPECT_TRUE(log.lines().empty());
    } else {
      EXPECT_FALSE(detail);
      EXPECT_EQ(log.matching("请求 ombrel [ip: null]发生异常").size(), 1u);
    }
    EXPECT_TRUE(q.isAvailable());
  }
}

TEST_F(IpInfoQueryTest, TooManyRequestsPausesForAMinute) {
  CapturedLog log;
  answer_.set("rate limited", {}, 429, "text/plain");
  IpInfoQuery q = query();
  EXPECT_FALSE(q.get("1.1.1.1"));
  EXPECT_EQ(fake_.targets().back(), "/1.1.1.1/json");
  auto lines = log.matching("请求 ombrel [ip: 1.1.1.1]发生异常");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("429"), std::string::npos);
  // The pause is a fixed 60000 ms with no header involved, and its last millisecond is still
  // paused.
  now_ = kNow + 60000;
  EXPECT_FALSE(q.isAvailable());
  now_ = kNow + 60001;
  EXPECT_TRUE(q.isAvailable());
}

TEST_F(IpInfoQueryTest, OtherErrorsAndEmptyAnswers) {
  IpInfoQuery q = query();
  {
    CapturedLog log;
    answer_.set("", {}, 503);
    EXPECT_FALSE(q.get());
    EXPECT_EQ(fake_.targets().back(), "/json");
    EXPECT_EQ(log.matching("请求 ombrel [ip: null]发生异常").size(), 1u);
    EXPECT_TRUE(q.isAvailable());
  }
  {
    // A new capture keeps the 503 line above out of this count. An empty body without an error
    // status yields no detail and no log line.
    CapturedLog log;
    answer_.set("");
    EXPECT_FALSE(q.get());
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST(IpInfoQueryStaticTest, OrderNameAndDefaultEndpoint) {
  IpInfoQuery q;
  EXPECT_EQ(q.getOrder(), 100);
  EXPECT_EQ(q.providerName(), "IpInfo");
  EXPECT_EQ(q.url(""), "https://ipinfo.io/json");
  // The address becomes a path segment before /json; an empty one drops the segment together with
  // its slash.
  EXPECT_EQ(q.url("8.8.8.8"), "https://ipinfo.io/8.8.8.8/json");
}

}  // namespace
}  // namespace sondex::client::ip
