#include "client/ip/ip_query_service.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "client/ip/ip_api_query.hpp"
#include "client/ip/ip_info_query.hpp"
#include "client/util/json_util.hpp"
#include "fakes/captured_log.hpp"
#include "fakes/fake_ip_query.hpp"
#include "fakes/rest_fake_server.hpp"
#include "fakes/scripted_answer.hpp"

namespace sondex::client::ip {
namespace {

using sondex::testing::CapturedLog;

using sondex::testing::FakeIpQuery;

IpDetail detail(const std::string& ip) {
  return IpDetail(ip, "中国", std::nullopt, "杭州", "120.1", "30.2", "Chinanet");
}

TEST(IpQueryServiceTest, AsksInOrderAndStopsAtTheFirstAnswer) {
  FakeIpQuery info("IpInfo", 100, detail("2.2.2.2"));
  FakeIpQuery api("IpApi", 0, detail("1.1.1.1"));
  FakeIpQuery tie("Tie", 100, detail("3.3.3.3"));
  IpQueryService::Providers given{info, tie, api};
  IpQueryService service(given);
  ASSERT_EQ(service.ipQueries().size(), 3u);
  EXPECT_EQ(&service.ipQueries()[0].get(), &api);
  EXPECT_EQ(&service.ipQueries()[1].get(), &info);  // equal orders keep the given order
  EXPECT_EQ(&service.ipQueries()[2].get(), &tie);
  EXPECT_EQ(&given[0].get(), &info);  // the list passed in is untouched

  CapturedLog log;
  EXPECT_EQ(service.get(true), IpDetailFallback(false, detail("1.1.1.1")));
  EXPECT_EQ(info.calls, 0);
  EXPECT_TRUE(log.lines().empty());
}

TEST(IpQueryServiceTest, SkipsUnavailableProvidersWithAnInfoLine) {
  FakeIpQuery api("IpApi", 0, detail("1.1.1.1"));
  FakeIpQuery info("IpInfo", 100, detail("2.2.2.2"));
  api.available = false;
  IpQueryService service({api, info});
  CapturedLog log;
  EXPECT_EQ(service.get(false), IpDetailFallback(false, detail("2.2.2.2")));
  EXPECT_EQ(api.calls, 0);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "info|com.zov.sondex.client.ip.IpQueryService|IpQuery[IpApi] 不可用"});
  // IPinfo's detail became the last good one.
  info.answer.reset();
  EXPECT_EQ(service.get(true), IpDetailFallback(true, detail("2.2.2.2")));
}

TEST(IpQueryServiceTest, FallbackGivesTheLastGoodDetailOrNothing) {
  FakeIpQuery api("IpApi", 0, std::nullopt);
  FakeIpQuery info("IpInfo", 100, std::nullopt);
  IpQueryService service({api, info});
  EXPECT_EQ(service.get(false), std::nullopt);
  auto none = service.get(true);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->toString(), "IpDetailFallback[fallback=true, detail=null]");
  EXPECT_EQ(util::JsonUtil::toJson(*none), R"({"fallback":true})");
  EXPECT_EQ(api.calls, 2);
  EXPECT_EQ(info.calls, 2);

  info.answer = detail("2.2.2.2");
  ASSERT_TRUE(service.get(false));
  info.answer.reset();
  auto earlier = service.get(true);
  EXPECT_EQ(earlier, IpDetailFallback(true, detail("2.2.2.2")));
  EXPECT_EQ(util::JsonUtil::toJson(*earlier),
            R"({"fallback":true,"detail":{"ip":"2.2.2.2","country":"中国","city":"杭州",)"
            R"("lon":"120.1","lat":"30.2","isp":"Chinanet"}})");
  EXPECT_EQ(service.get(false), std::nullopt);
}

TEST(IpQueryServiceTest, GetByAddressSkipsSilentlyAndStoresTheDetail) {
  FakeIpQuery api("IpApi", 0, detail("8.8.8.8"));
  FakeIpQuery info("IpInfo", 100, std::nullopt);
  api.available = false;
  auto service = IpQueryService::get({api, info});
  CapturedLog log;
  EXPECT_EQ(service.get("8.8.8.8"), std::nullopt);
  EXPECT_EQ(info.lastIp, "8.8.8.8");
  api.available = true;
  EXPECT_EQ(service.get("8.8.8.8"), detail("8.8.8.8"));
  EXPECT_TRUE(log.lines().empty());
  api.answer.reset();
  EXPECT_EQ(service.get(true), IpDetailFallback(true, detail("8.8.8.8")));
}

TEST(IpQueryServiceTest, EmptyProviderList) {
  IpQueryService service({});
  EXPECT_EQ(service.get(true), IpDetailFallback(true, std::nullopt));
  EXPECT_EQ(service.get(false), std::nullopt);
}

TEST(IpQueryServiceTest, AnswerThatPausesIpApiIsReturnedAndTheNextCallAsksIpInfo) {
  sondex::testing::RestFakeServer apiServer;
  sondex::testing::ScriptedAnswer apiAnswer;
  apiServer.server().Get(R"(/json/.*)", apiAnswer.handler());
  apiAnswer.set(R"({"status":"success","query":"1.1.1.1"})", {{"X-Rl", "0"}, {"X-Ttl", "30"}});
  std::atomic<std::int64_t> now{1'000'000};
  IpApiQuery api(apiServer.host(), [&] { return now.load(); });
  FakeIpQuery info("IpInfo", 100, detail("2.2.2.2"));
  IpQueryService service({info, api});

  CapturedLog log;
  auto first = service.get(true);
  ASSERT_TRUE(first && first->detail());
  EXPECT_EQ(first->detail()->ip(), "1.1.1.1");
  EXPECT_EQ(info.calls, 0);
  EXPECT_EQ(service.get(true), IpDetailFallback(false, detail("2.2.2.2")));
  EXPECT_EQ(log.matching("IpQuery[IpApi] 不可用").size(), 1u);
  now = 1'000'000 + 31'001;
  EXPECT_EQ(service.get(true)->detail()->ip(), "1.1.1.1");
}

TEST(IpDetailTest, TextAndJsonForms) {
  IpDetail d("1.2.3.4", "中国", "浙江省", std::nullopt, "120.1", "30.2", std::nullopt);
  EXPECT_EQ(d.toString(),
            "IpDetail[ip=1.2.3.4, country=中国, region=浙江省, city=null, lon=120.1, lat=30.2, "
            "isp=null]");
  EXPECT_EQ(util::JsonUtil::toJson(d),
            R"({"ip":"1.2.3.4","country":"中国","region":"浙江省","lon":"120.1","lat":"30.2"})");
  EXPECT_EQ(IpDetailFallback(false, d).toString(),
            "IpDetailFallback[fallback=false, detail=" + d.toString() + "]");
  EXPECT_EQ(std::hash<IpDetail>{}(d), std::hash<IpDetail>{}(IpDetail(d)));
  EXPECT_NE(d, detail("1.2.3.4"));
}

}  // namespace
}  // namespace sondex::client::ip
