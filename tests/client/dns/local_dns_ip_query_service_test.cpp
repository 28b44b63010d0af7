/*
 * Checks how a service asks its DNS providers for the resolver's public address, first while it is
 * being built and again on get. A scripted provider hands out one answer per call, so a test can
 * tell a fresh answer from a remembered one. The start-up answer is logged in shortened form,
 * while the full text is kept and returned, marked as a fallback, when no provider answers later.
 * Providers are held by reference, so the call counts read here are those the service caused.
 */
#include "client/dns/local_dns_ip_query_service.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "client/util/json_util.hpp"
#include "fakes/captured_log.hpp"

namespace sondex::client::dns {
namespace {

using sondex::testing::CapturedLog;

/// A provider that gives its scripted answers in turn, then nothing.
class FakeLocalDnsIpQuery : public LocalDnsIpQuery {
 public:
  FakeLocalDnsIpQuery(std::string name, int order, std::deque<std::optional<std::string>> answers)
      : name_(std::move(name)), order_(order), answers_(std::move(answers)) {}

  int getOrder() const override { return order_; }
  std::string providerName() const override { return name_; }
  std::optional<std::string> get() override {
    ++calls;
    if (answers_.empty()) return std::nullopt;
    auto next = answers_.front();
    answers_.pop_front();
    return next;
  }

  int calls = 0;

 private:
  std::string name_;
  int order_;
  std::deque<std::optional<std::string>> answers_;
};

constexpr const char* kGreeting = "您好，尊敬的网易用户<br>您的网易 LocalDNS 1.2.3.4";

TEST(LocalDnsIpQueryServiceTest, StartUpLookupLogsWithoutTheGreetingAndKeepsTheFullText) {
  FakeLocalDnsIpQuery netease("netease", 0, {kGreeting});
  // The capture must start before the service is built, because the constructor already writes the
  // line checked below.
  CapturedLog log;
  LocalDnsIpQueryService service({netease});
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"info|com.zov.sondex.client.dns.LocalDnsIpQueryService|"
                                     "当前机器 LocalDns 递归公网 IP 信息：您的 LocalDNS 1.2.3.4"});
  auto later = service.get(true);
  EXPECT_EQ(later, LocalDnsIpFallback(true, kGreeting));
  EXPECT_EQ(util::JsonUtil::toJson(*later),
            std::string(R"({"fallback":true,"localDns":")") + kGreeting + "\"}");
  EXPECT_EQ(later->toString(),
            std::string("LocalDnsIpFallback[fallback=true, localDns=") + kGreeting + "]");
}

TEST(LocalDnsIpQueryServiceTest, NoAnswerAtStartUpLogsNothingAndFallsBackToNothing) {
  FakeLocalDnsIpQuery netease("netease", 0, {});
  CapturedLog log;
  LocalDnsIpQueryService service({netease});
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(netease.calls, 1);
  // With true, an object comes back even though its address is null; with false, the same lack of
  // answers gives an empty optional.
  auto none = service.get(true);
  EXPECT_EQ(none, LocalDnsIpFallback(true, std::nullopt));
  EXPECT_EQ(none->toString(), "LocalDnsIpFallback[fallback=true, localDns=null]");
  EXPECT_EQ(util::JsonUtil::toJson(*none), R"({"fallback":true})");
  EXPECT_EQ(service.get(false), std::nullopt);
}

TEST(LocalDnsIpQueryServiceTest, ProvidersAreAskedInOrderUntilOneAnswers) {
  FakeLocalDnsIpQuery late("late", 10, {"late-1", "late-2"});
  FakeLocalDnsIpQuery early("early", -5, {std::nullopt, "early-2"});
  LocalDnsIpQueryService service({late, early});
  EXPECT_EQ(&service.queries()[0].get(), &early);
  // Start-up: early had nothing, late answered.
  EXPECT_EQ(late.calls, 1);
  EXPECT_EQ(service.get(false), LocalDnsIpFallback(false, "early-2"));
  EXPECT_EQ(late.calls, 1);
  EXPECT_EQ(service.get(true), LocalDnsIpFallback(false, "late-2"));
  // Both scripts are used up now, so the remembered answer returns. It is late-2 and not late-1: a
  // later lookup replaces the start-up value.
  EXPECT_EQ(service.get(true), LocalDnsIpFallback(true, "late-2"));
}

}  // namespace
}  // namespace sondex::client::dns
