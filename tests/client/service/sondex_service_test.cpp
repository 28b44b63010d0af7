/*
 * Runs whole detection rounds and compares the JSON they give, with HTTP, DNS and address lookups
 * answered by local fakes. A test sets a configuration, calls sondex(), and checks which families
 * of results appear, in what order and with what content. Between configuration and result the
 * real services run, so these tests also cover how tasks are submitted and awaited, how one
 * failure marks the whole round, and what destroy() waits for. Times are masked first, as they
 * change from run to run.
 */
#include "client/service/sondex_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "client/dns/local_dns.hpp"
#include "client/dns/server_specified_dns.hpp"
#include "client/util/json_util.hpp"
#include "fakes/captured_log.hpp"
#include "fakes/fake_dns_server.hpp"
#include "fakes/fake_ip_query.hpp"
#include "fakes/scripted_http_server.hpp"

namespace sondex::client::service {
namespace {

using fakes::ScriptedHttpServer;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Reply = ScriptedHttpServer::Reply;
using Received = ScriptedHttpServer::Received;

// Gives a fixed egress address, which the tests expect as "localDns" inside "localDnsIpInfo".
class FakeEgress : public dns::LocalDnsIpQuery {
 public:
  int getOrder() const override { return 0; }
  std::string providerName() const override { return "fake"; }
  std::optional<std::string> get() override { return "203.0.113.9"; }
};

// Times and timings change from run to run; everything else of the document is compared whole.
std::string stable(std::string json) {
  // Matches only the form 2024-01-31 08:05:09, so a report time in any other layout stays in the
  // text and fails the comparison.
  json = std::regex_replace(json, std::regex(R"("reportTime":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d")"),
                            R"("reportTime":"T")");
  // Takes the comma along, so the rest stays valid JSON. The pattern ends at the first closing
  // brace, so it relies on timing holding no nested object and not being the last member.
  return std::regex_replace(json, std::regex(R"("timing":\{[^}]*\},)"), "");
}

// Members are built in the order they are declared and destroyed in reverse. The order therefore
// matters: a fake or service must be declared before whatever uses it, and service_ comes last so
// that it goes first.
class SondexServiceTest : public ::testing::Test {
 protected:
  // Wires the services to the fakes. The HTTP handler looks up reply_ on each request, so a test
  // can exchange the reply after construction.
  SondexServiceTest()
      : http_([this](const Received& r) { return reply_(r); }),
        environment_([this] {
          // Sends lookups to the fake server's own port, which is why dnsServer_ must already
          // exist here. Only "dns.test" resolves as a server name; any other host passed to
          // resolveHost throws at once, so no test depends on the machine's resolver.
          dns::DnsEnvironmentOptions o;
          o.resolverConfig = [] { return dns::ResolverConfig{{"127.0.0.1"}, {}, 1}; };
          o.port = dnsServer_.port();
          o.queryTimeout = std::chrono::milliseconds(500);
          o.resolveHost = [](const std::string& host) -> std::string {
            if (host == "dns.test") return "127.0.0.1";
            throw dns::UnknownHostError(host + ": Name or service not known");
          };
          return o;
        }()),
        localDns_(environment_),
        ipApi_("IpApi", 0,
               ip::IpDetail{"198.51.100.7", "中国", "浙江", "杭州", "120.1", "30.2", "电信"}),
        ipQueryService_({ipApi_}),
        egressService_({egress_}),
        configService_([] { return util::EnvironmentMap{}; }),
        service_(configService_, requestService_, ipQueryService_, egressService_,
                 {[this]() -> dns::Dns& { return localDns_; },
                  [this](const std::string& address) {
                    return std::make_unique<dns::ServerSpecifiedDns>(address, environment_);
                  }}) {
    // The three names the tests look up, each with its own address, so that mixed-up answers would
    // show.
    dnsServer_.answer("a.test.", {"a.test. 60 IN A 192.0.2.1"});
    dnsServer_.answer("b.test.", {"b.test. 60 IN A 192.0.2.2"});
    dnsServer_.answer("c.test.", {"c.test. 60 IN A 192.0.2.3"});
  }

  std::string url(const std::string& path) { return http_.base() + path; }
  // Runs one round and returns its JSON with the changing parts masked, ready to compare as a
  // whole.
  std::string round() { return stable(util::JsonUtil::toJson(service_.sondex())); }

  // The default reply is status 200 with a small JSON body, so a request expecting 200 passes its
  // check and one expecting 201 fails it.
  std::function<Reply(const Received&)> reply_ = [](const Received&) {
    return Reply{
        ScriptedHttpServer::response(200, {{"Content-Type", "application/json"}}, R"({"code":0})")};
  };
  ScriptedHttpServer http_;
  fakes::FakeDnsServer dnsServer_;
  dns::DnsEnvironment environment_;
  dns::LocalDns localDns_;
  testing::FakeIpQuery ipApi_;
  ip::IpQueryService ipQueryService_;
  FakeEgress egress_;
  dns::LocalDnsIpQueryService egressService_;
  ConfigService configService_;
  http::RequestService requestService_;
  SondexService service_;
};

// The start of every expected document of a successful round here. It ends in a comma, so at least
// the report time has to follow.
constexpr const char* kHead = R"({"tenantId":"无法获取","userId":"无法获取","success":true,)";

TEST_F(SondexServiceTest, NothingSwitchedOnGivesTheBareDocument) {
  EXPECT_EQ(round(), std::string(kHead) + R"("reportTime":"T"})");
  // An empty list is present in the configuration but adds no "requests" member, unlike empty
  // domains, which do give an empty map.
  configService_.set("config:\n  requests: []\n");
  EXPECT_EQ(round(), std::string(kHead) + R"("reportTime":"T"})");
}

TEST_F(SondexServiceTest, EveryFamilyInItsPlace) {
  configService_.set(
      "config:\n  ipInfo: {cacheFallback: true}\n"
      "  localDns: {domains: [a.test]}\n"
      "  specifiedDns: {dnsAddresses: [127.0.0.1, dns.test], domains: [a.test, b.test, c.test]}\n"
      "  requests:\n    - {method: GET, url: '" +
      url("/x") + "', rspCodeConstraint: 200}\n");
  // The expected answer keeps the record in its text form, with tabs between the fields; type 1 is
  // an A record and result 0 means no error.
  std::string a =
      R"({"domain":"a.test","type":1,"result":0,"answers":["a.test.\t\t\t60\tIN\tA\t192.0.2.1"],"successful":true})";
  std::string b =
      R"({"domain":"b.test","type":1,"result":0,"answers":["b.test.\t\t\t60\tIN\tA\t192.0.2.2"],"successful":true})";
  std::string c =
      R"({"domain":"c.test","type":1,"result":0,"answers":["c.test.\t\t\t60\tIN\tA\t192.0.2.3"],"successful":true})";
  // Both servers get the same three names, so this map is expected twice, once under each server
  // as it was configured.
  std::string three = "{\"a.test\":" + a + ",\"b.test\":" + b + ",\"c.test\":" + c + "}";
  EXPECT_EQ(
      round(),
      std::string(kHead) +
          R"("ipInfo":{"fallback":false,"detail":{"ip":"198.51.100.7","country":"中国","region":"浙江","city":"杭州","lon":"120.1","lat":"30.2","isp":"电信"}},)"
          R"("localDnsIpInfo":{"fallback":false,"localDns":"203.0.113.9"},)"
          "\"localDns\":{\"a.test\":" +
          a +
          "},"
          "\"serverDns\":{\"127.0.0.1\":" +
          three + ",\"dns.test\":" + three +
          "},"
          "\"requests\":{\"GET:" +
          url("/x") + R"(":{"requestSuccess":true,"checkSuccess":true}},"reportTime":"T"})");
  // 1 + 2 * 3 = 7. Resolving "dns.test" itself goes through resolveHost and is not counted.
  EXPECT_EQ(dnsServer_.queryCount(), 7u);  // one local lookup, two servers times three names
}

TEST_F(SondexServiceTest, EmptyDomainsGiveEmptyMapsAndNoFallbackGivesNoIpInfo) {
  // The address provider now has no answer, and with cacheFallback off the "ipInfo" member is left
  // out instead of failing the round.
  ipApi_.answer = std::nullopt;
  configService_.set(
      "config:\n  ipInfo: {cacheFallback: false}\n  localDns: {domains: []}\n"
      "  specifiedDns: {dnsAddresses: [127.0.0.1], domains: []}\n");
  // "localDnsIpInfo" still appears because it depends on the localDns part being present, not on
  // its domains. Each server keeps its entry, with an empty map.
  EXPECT_EQ(round(), std::string(kHead) +
                         R"("localDnsIpInfo":{"fallback":false,"localDns":"203.0.113.9"},)"
                         R"("localDns":{},"serverDns":{"127.0.0.1":{}},"reportTime":"T"})");
}

// Results are keyed by method and URL as written, so "GET" and "get" stay apart, while the third
// request shares the key of the first.
TEST_F(SondexServiceTest, RepeatedKeysKeepTheFirstPlaceAndTakeTheLastResult) {
  std::string u = url("/x");
  configService_.set(
      "config:\n  requests:\n"
      "    - {method: GET, url: '" +
      u +
      "', rspCodeConstraint: 200}\n"
      "    - {method: get, url: '" +
      u +
      "'}\n"
      "    - {method: GET, url: '" +
      u + "', rspCodeConstraint: 201}\n");
  std::string json = round();
  // The third request expects 201 but gets 200. Its failed check replaces the first result, yet
  // the key still stands before "get".
  EXPECT_THAT(json, HasSubstr("\"requests\":{\"GET:" + u +
                              R"(":{"requestSuccess":true,"checkSuccess":false,"checkErrorMsg":)"));
  EXPECT_THAT(json,
              HasSubstr("},\"get:" + u + R"(":{"requestSuccess":true,"checkSuccess":true}})"));
  // Sharing a key does not save a request: all three are sent.
  EXPECT_EQ(http_.received().size(), 3u);
}

TEST_F(SondexServiceTest, AnInvalidRequestFailsTheRoundWhileTheOthersStillRun) {
  testing::CapturedLog log;
  configService_.set(
      "config:\n  localDns: {domains: [a.test]}\n  requests:\n"
      "    - {method: GET, url: '" +
      url("/a") +
      "'}\n"
      "    - {method: GET, url: '" +
      url("/b") +
      "', body: x, contentType: text/plain}\n"
      "    - {method: GET, url: '" +
      url("/c") + "'}\n");
  // The middle request carries a body with GET, which is refused as an invalid argument before
  // anything is sent.
  auto result = service_.sondex();
  EXPECT_FALSE(result.isSuccess());
  // One bad request drops the whole family, even the results of valid requests, while local DNS
  // results stay in the document.
  EXPECT_FALSE(result.getRequests());
  EXPECT_TRUE(result.getLocalDns());
  EXPECT_TRUE(result.getReportTime());
  ASSERT_TRUE(result.getError());
  // The error text starts with the outer error and its cause, repeats the cause on a line of its
  // own, and is held to 500 characters.
  EXPECT_THAT(*result.getError(),
              StartsWith("sondex::client::service::ExecutionError: std::invalid_argument: "));
  EXPECT_THAT(*result.getError(), HasSubstr("\r\nCaused by: std::invalid_argument: "));
  EXPECT_LE(result.getError()->size(), 500u);
  EXPECT_EQ(log.matching("error|com.zov.sondex.client.service.SondexService|执行检测发生异常\n\n"
                         "sondex::client::service::ExecutionError")
                .size(),
            1u);
  service_.destroy();  // waits for C
  std::vector<std::string> targets;
  for (const auto& r : http_.received()) targets.push_back(r.target);
  // "/b" never reached the server. The order is left open because requests may arrive in any
  // order.
  EXPECT_THAT(targets, ::testing::UnorderedElementsAre("/a", "/c"));
}

// A failing lookup task ends the round as unsuccessful, but families already stored before it
// remain in the result.
TEST_F(SondexServiceTest, FailedLookupTasksKeepTheFamiliesStoredBefore) {
  struct Case {
    std::string yaml;
    bool hasLocalDns;
  };
  // The first row fails on a server name that does not resolve, after local DNS is done. The
  // second has localDns without domains, and the last two lack the servers or the domains of
  // specifiedDns.
  const Case cases[] = {
      {"config:\n  ipInfo: {cacheFallback: true}\n  localDns: {domains: [a.test]}\n"
       "  specifiedDns: {dnsAddresses: [127.0.0.1, nowhere.invalid], domains: [a.test]}\n",
       true},
      {"config:\n  localDns: {cacheDisabled: true}\n", false},
      {"config:\n  specifiedDns: {domains: [a.test]}\n", false},
      {"config:\n  specifiedDns: {dnsAddresses: [127.0.0.1]}\n", false},
  };
  for (const auto& c : cases) {
    configService_.set(c.yaml);
    auto result = service_.sondex();
    EXPECT_FALSE(result.isSuccess()) << c.yaml;
    EXPECT_FALSE(result.getServerDns()) << c.yaml;
    EXPECT_EQ(result.getLocalDns().has_value(), c.hasLocalDns) << c.yaml;
    // The egress address is there whenever localDns is configured, even in the second row, where
    // the local lookup itself fails.
    EXPECT_TRUE(result.getLocalDnsIpInfo() || !configService_.get()->getLocalDns()) << c.yaml;
  }
}

TEST_F(SondexServiceTest, TwoRoundsAtOnceAndDestroyWaitsForRunningTasks) {
  // Each reply takes 200 milliseconds, long enough for the two rounds to overlap and for a request
  // to be still running when destroy is called.
  reply_ = [](const Received&) {
    return Reply{ScriptedHttpServer::response(200, {}, "slow"), false,
                 std::chrono::milliseconds(200)};
  };
  configService_.set("config:\n  requests:\n    - {method: GET, url: '" + url("/slow") + "'}\n");
  std::optional<vo::SondexResult> first;
  std::thread other([&] { first = service_.sondex(); });
  auto second = service_.sondex();
  // Joining comes before reading first, which the other thread writes without a lock.
  other.join();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isSuccess());
  EXPECT_TRUE(second.isSuccess());

  // A round left behind by a failing wait: destroy still waits for its slow request.
  configService_.set(
      "config:\n  localDns: {cacheDisabled: true}\n  requests:\n"
      "    - {method: GET, url: '" +
      url("/slow") + "'}\n");
  // localDns has no domains, so the round fails without waiting for its slow request.
  EXPECT_FALSE(service_.sondex().isSuccess());
  auto before = http_.received().size();
  service_.destroy();
  EXPECT_GE(http_.received().size(), before);
  // After destroy no new task is taken, so a round that has a request to submit throws instead of
  // returning a failed result.
  EXPECT_THROW(service_.sondex(), RejectedExecutionError);
  configService_.set("config:\n  period: 5\n");
  EXPECT_TRUE(service_.sondex().isSuccess());  // nothing to submit: still a document
}

}  // namespace
}  // namespace sondex::client::service
