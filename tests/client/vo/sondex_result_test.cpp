/*
 * Checks how a SondexResult appears as JSON and as text, and how it compares. Chained setters fill
 * it; JSON leaves out members that were not set, while toString prints them as null.
 */
#include "client/vo/sondex_result.hpp"

#include <gtest/gtest.h>

#include "client/util/json_util.hpp"

namespace sondex::client::vo {
namespace {

TEST(SondexResultTest, JsonMembersInFieldOrderWithoutAbsentOnes) {
  SondexResult r;
  // success is a plain flag without an absent state, so it appears even when nothing was set.
  EXPECT_EQ(util::JsonUtil::toJson(r), R"({"success":false})");

  r.setSessionId("0b6f2c3e-9a51-4d7e-8c1b-3f4a5b6c7d8e")
      .setTenantId("无法获取")
      .setUserId("无法获取")
      .setError("std::runtime_error: a\tb\r\nCaused by: x\r\n")
      .setLocalDnsIpInfo(dns::LocalDnsIpFallback(true, std::nullopt))
      .setLocalDns(SondexResult::DnsResults{})
      .setReportTime(util::LocalDateTime{{2024, 5, 6}, {7, 8, 9, 999'000'000}});
  // An empty localDns was set, so it prints as {}, unlike serverDns, which is missing. The 999
  // milliseconds are cut, not rounded up to :10. In these raw strings \t and \r\n are the JSON
  // escapes for the real control characters passed in above.
  EXPECT_EQ(util::JsonUtil::toJson(r),
            R"({"sessionId":"0b6f2c3e-9a51-4d7e-8c1b-3f4a5b6c7d8e","tenantId":"无法获取",)"
            R"("userId":"无法获取","success":false,)"
            R"("error":"std::runtime_error: a\tb\r\nCaused by: x\r\n",)"
            R"("localDnsIpInfo":{"fallback":true},"localDns":{},)"
            R"("reportTime":"2024-05-06 07:08:09"})");
}

TEST(SondexResultTest, RequestsKeepInsertionOrder) {
  SondexResult::RequestResults requests;
  requests.put("POST:http://b",
               http::RequestResult(nullptr, true, true, std::nullopt, std::nullopt));
  requests.put("GET:http://a", http::RequestResult(nullptr, false, true, "boom", std::nullopt));
  // Putting an existing key again replaces its value but keeps its place, so the POST entry still
  // comes first, now with "bad".
  requests.put("POST:http://b", http::RequestResult(nullptr, true, false, std::nullopt, "bad"));
  SondexResult r;
  r.setSuccess(true).setRequests(std::move(requests));
  EXPECT_EQ(util::JsonUtil::toJson(r),
            R"({"success":true,"requests":{"POST:http://b":{"requestSuccess":true,)"
            R"("checkSuccess":false,"checkErrorMsg":"bad"},"GET:http://a":{)"
            R"("requestSuccess":false,"checkSuccess":true,"requestErrorMsg":"boom"}}})");
}

TEST(SondexResultTest, TextFormAndEquality) {
  SondexResult a;
  a.setTenantId("t").setSuccess(true);
  EXPECT_EQ(a.toString(),
            "SondexResult(sessionId=null, tenantId=t, userId=null, success=true, error=null, "
            "ipInfo=null, localDnsIpInfo=null, localDns=null, serverDns=null, requests=null, "
            "reportTime=null)");
  // The copy has the same contents and is equal until reportCurrent changes b alone.
  SondexResult b = a;
  EXPECT_EQ(a, b);
  b.reportCurrent();
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace sondex::client::vo
