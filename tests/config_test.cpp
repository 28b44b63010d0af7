/*
 * Pins down the text form and the equality rules of the configuration types. The first test
 * compares exact toString output, so absent values, empty values and their order all matter. The
 * second builds two configs whose sets and maps were filled in different orders and expects them
 * to be equal with the same hash.
 */
#include "config.hpp"

#include <gtest/gtest.h>

namespace sondex {
namespace {

TEST(ConfigTest, DefaultsAndTextForm) {
  EXPECT_EQ(Config().toString(),
            "Config(period=600, ipInfo=null, localDns=null, specifiedDns=null, requests=null)");
  EXPECT_EQ(IpInfo().toString(), "IpInfo(cacheFallback=true)");
  EXPECT_EQ(LocalDns().toString(), "LocalDns(cacheDisabled=true, domains=null)");
  // An empty element still takes its place in the list: "" and "a" print as "[, a]", while an
  // empty set prints as "[]", not "null".
  EXPECT_EQ(SpecifiedDns(false, TextSet{"", "a"}, TextSet{}).toString(),
            "SpecifiedDns(cacheDisabled=false, dnsAddresses=[, a], domains=[])");
  Request r("GET", "u", std::nullopt, TextMap{{"", "v"}, {"K", ""}}, "", false, 200, TextMap{},
            std::vector<Request::JpValue>{});
  EXPECT_EQ(r.toString(),
            "Request(method=GET, url=u, contentType=null, headers={=v, K=}, body=, "
            "withCredentials=false, rspCodeConstraint=200, rspHeadersConstraint={}, "
            "rspBodyConstraint=[])");
  Request::JpValue check;
  EXPECT_EQ(check.getJsonPath(), std::nullopt);
  EXPECT_EQ(check.getValue(), std::nullopt);
}

TEST(ConfigTest, EqualityAndHash) {
  Config a(
      5, IpInfo(), LocalDns(true, TextSet{"x", "y"}), std::nullopt,
      std::vector<Request>{Request("GET", "u", std::nullopt, TextMap{{"A", "1"}, {"B", "2"}},
                                   std::nullopt, false, std::nullopt, std::nullopt, std::nullopt)});
  Config b(
      5, IpInfo(), LocalDns(true, TextSet{"y", "x"}), std::nullopt,
      std::vector<Request>{Request("GET", "u", std::nullopt, TextMap{{"B", "2"}, {"A", "1"}},
                                   std::nullopt, false, std::nullopt, std::nullopt, std::nullopt)});
  EXPECT_EQ(a, b);  // sets and maps compare by content
  EXPECT_EQ(std::hash<Config>{}(a), std::hash<Config>{}(b));
  // IpInfo() starts with cacheFallback=true, so false makes this one nested field the only
  // difference.
  b.setIpInfo(IpInfo(false));
  EXPECT_NE(a, b);
  // Checks compare by identity: equal fields in two objects are not equal checks.
  Request withCheck;
  // One default-constructed check is enough, since its fields stay equal in the copy.
  withCheck.setRspBodyConstraint(std::vector<Request::JpValue>(1));
  Request copy = withCheck;
  EXPECT_EQ(withCheck, withCheck);
  EXPECT_NE(withCheck, copy);
}

}  // namespace
}  // namespace sondex
