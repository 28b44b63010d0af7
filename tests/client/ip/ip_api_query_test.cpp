/*
 * Runs IpApiQuery against a local fake server and a clock the tests move by hand. A test scripts
 * the next answer, builds a query through the fixture and calls get(), then checks the returned
 * detail, the request target, the captured log and the release time. That release time comes from
 * the X-Rl and X-Ttl headers and decides what isAvailable() reports.
 */
#include "client/ip/ip_api_query.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "fakes/captured_log.hpp"
#include "fakes/rest_fake_server.hpp"
#include "fakes/scripted_answer.hpp"

namespace sondex::client::ip {
namespace {

using sondex::testing::CapturedLog;
using sondex::testing::RestFakeServer;
using sondex::testing::ScriptedAnswer;

constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr const char* kSuccess =
    R"({"status":"success","country":"中国","countryCode":"CN","region":"ZJ",)"
    R"("regionName":"浙江省","city":"杭州","zip":"","lat":30.2936,"lon":120.1614,)"
    R"("timezone":"Asia/Shanghai","isp":"Chinanet","org":"x","as":"AS4134","query":"1.2.3.4"})";

class IpApiQueryTest : public ::testing::Test {
 protected:
  IpApiQueryTest() { fake_.server().Get(R"(/json/.*)", answer_.handler()); }

  IpApiQuery query() {
    // The clock is read through the fixture at call time, so changing now_ also affects a query
    // that is already built.
    return IpApiQuery(fake_.host(), [this] { return now_.load(); });
  }

  RestFakeServer fake_;
  ScriptedAnswer answer_;
  std::atomic<std::int64_t> now_{kNow};
  CapturedLog log_;
};

TEST_F(IpApiQueryTest, SuccessMapsTheAnswer) {
  answer_.set(kSuccess);
  IpApiQuery q = query();
  EXPECT_TRUE(q.isAvailable());
  auto detail = q.get();
  ASSERT_TRUE(detail);
  // Longitude comes before latitude in IpDetail, the reverse of their order in the answer, and
  // both JSON numbers are compared as text.
  EXPECT_EQ(*detail,
            IpDetail("1.2.3.4", "中国", "浙江省", "杭州", "120.1614", "30.2936", "Chinanet"));
  EXPECT_TRUE(q.isAvailable());
  EXPECT_EQ(fake_.targets().back(), "/json/?lang=zh-CN");
  q.get("8.8.8.8");
  EXPECT_EQ(fake_.targets().back(), "/json/8.8.8.8?lang=zh-CN");
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(IpApiQueryTest, RateLimitHeadersSetThePause) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    const char* body;
    bool detail;
    std::optional<std::int64_t> pausedFor;  // release time minus now; nullopt: no pause
    bool errorLine;
  };
  // With X-Rl at zero or below, the pause is (X-Ttl + 1) * 1000 ms: 0 gives 1000, 5 gives 6000 and
  // -1 gives 0. A missing X-Ttl counts as 60, hence 61000. The largest 32-bit value gives
  // 2147483648000, which needs 64-bit arithmetic. A header that is not a 32-bit integer fails the
  // whole call, even with a good body.
  const Case cases[] = {
      {"none left, ttl 0", {{"X-Rl", "0"}, {"X-Ttl", "0"}}, kSuccess, true, 1000, false},
      {"none left, no ttl", {{"X-Rl", "0"}}, kSuccess, true, 61000, false},
      {"no X-Rl", {{"X-Ttl", "0"}}, kSuccess, true, std::nullopt, false},
      {"negative", {{"X-Rl", "-2"}, {"X-Ttl", "-1"}}, kSuccess, true, 0, false},
      {"top of range",
       {{"X-Rl", "0"}, {"X-Ttl", "2147483647"}},
       kSuccess,
       true,
       2147483648000LL,
       false},
      {"X-Rl abc", {{"X-Rl", "abc"}, {"X-Ttl", "0"}}, kSuccess, false, std::nullopt, true},
      {"X-Ttl empty", {{"X-Rl", "0"}, {"X-Ttl", ""}}, kSuccess, false, std::nullopt, true},
      {"X-Rl too big", {{"X-Rl", "2147483648"}}, kSuccess, false, std::nullopt, true},
      {"status fail", {{"X-Rl", "0"}, {"X-Ttl", "5"}}, R"({"status":"fail"})", false, 6000, false},
      {"no status", {}, R"({"query":"1.2.3.4"})", false, std::nullopt, false},
      {"no body", {{"X-Rl", "0"}, {"X-Ttl", "1"}}, "", false, 2000, false},
      {"not json", {{"X-Rl", "0"}}, "<html>", false, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    answer_.set(c.body, c.headers);
    IpApiQuery q = query();
    // Taken before the request, so the no-pause cases can prove that get() left the release time
    // untouched.
    std::int64_t initialRelease = q.releaseTime();
    EXPECT_EQ(q.get().has_value(), c.detail);
    // A body that reports failure, lacks a status or is empty yields no detail but logs nothing;
    // unparsable headers or a non-JSON body log one line.
    EXPECT_EQ(log.matching("请求 vestra [ip: null]发生异常").size(), c.errorLine ? 1u : 0u);
    EXPECT_EQ(log.lines().size(), c.errorLine ? 1u : 0u);
    if (!c.pausedFor) {
      EXPECT_TRUE(q.isAvailable());
      EXPECT_EQ(q.releaseTime(), initialRelease);
      continue;
    }
    EXPECT_EQ(q.releaseTime(), kNow + *c.pausedFor);
    // The release time itself still counts as paused; the provider is free again one millisecond
    // later.
    now_ = kNow + *c.pausedFor;
    EXPECT_FALSE(q.isAvailable()) << "at the release time";
    now_ = kNow + *c.pausedFor + 1;
    EXPECT_TRUE(q.isAvailable()) << "one millisecond later";
    // The next case computes its pause from kNow, so the clock has to go back first.
    now_ = kNow;
  }
}

TEST_F(IpApiQueryTest, FailuresAreLoggedWithTheAddressAndGiveNothing) {
  // X-Rl is 0 here on purpose: with a successful status it would start a pause of 61000 ms, but
  // with status 500 it must not.
  answer_.set("oops", {{"X-Rl", "0"}}, 500);
  IpApiQuery q = query();
  EXPECT_FALSE(q.get());
  EXPECT_FALSE(q.get("9.9.9.9"));
  auto lines = log_.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with(
      "error|com.zov.sondex.client.ip.IpApiQuery|请求 vestra [ip: null]发生异常\n\n"))
      << lines[0];
  EXPECT_NE(lines[0].find("500"), std::string::npos);
  EXPECT_NE(lines[1].find("[ip: 9.9.9.9]"), std::string::npos);
  EXPECT_TRUE(q.isAvailable());  // a failed answer sets no pause
}

// get() does not consult isAvailable(), so honouring the pause is up to the caller. Two recorded
// targets show that the second call really reached the server.
TEST_F(IpApiQueryTest, PausedProviderStillAsksWhenCalledDirectly) {
  answer_.set(kSuccess, {{"X-Rl", "0"}});
  IpApiQuery q = query();
  ASSERT_TRUE(q.get());
  EXPECT_FALSE(q.isAvailable());
  EXPECT_TRUE(q.get());
  EXPECT_EQ(fake_.targets().size(), 2u);
}

TEST(IpApiQueryStaticTest, OrderNameAndDefaultEndpoint) {
  IpApiQuery q;
  EXPECT_EQ(q.getOrder(), 0);
  EXPECT_EQ(q.providerName(), "IpApi");
  EXPECT_EQ(q.url(""), "http://ip-api.com/json/?lang=zh-CN");
  EXPECT_TRUE(q.isAvailable());
}

}  // namespace
}  // namespace sondex::client::ip
