/*
 * Checks how a lookup result is written as JSON and as text, and how an exception is turned into a
 * result. The expected JSON is compared as a whole string, so member order and omitted members
 * count too.
 */
#include "client/dns/dns_query_result.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "client/util/json_util.hpp"

namespace sondex::client::dns {
namespace {

TEST(DnsQueryResultTest, SuccessJsonHasNoErrorMember) {
  DnsQueryResult result("a.test", 1, 0, std::nullopt,
                        {DnsRecord{"a.test.", 300, 1, 1, "192.0.2.1"}});
  // In the raw string \t is a backslash and a letter, so the tabs in a record must appear escaped.
  // The absent error leaves out its member instead of writing null.
  EXPECT_EQ(
      util::JsonUtil::toJson(result),
      R"({"domain":"a.test","type":1,"result":0,"answers":["a.test.\t\t\t300\tIN\tA\t192.0.2.1"],"successful":true})");
}

TEST(DnsQueryResultTest, FailureJsonHasAllSixMembers) {
  DnsQueryResult result("nx.test", 1, 3, "host not found", {});
  // An empty answer list is still written, unlike an absent error.
  EXPECT_EQ(
      util::JsonUtil::toJson(result),
      R"({"domain":"nx.test","type":1,"result":3,"error":"host not found","answers":[],"successful":false})");
}

TEST(DnsQueryResultTest, ExceptionTakesMessageOrNothing) {
  // The exception's text becomes the error, with result code 1 and no answers.
  DnsQueryResult withMessage =
      DnsQueryResult::exception("x", 1, std::make_exception_ptr(std::runtime_error("bad name")));
  EXPECT_EQ(withMessage.result(), 1);
  EXPECT_EQ(withMessage.error(), "bad name");
  EXPECT_TRUE(withMessage.answers().empty());
  // An int has no message, so the error stays empty and its member is missing from the JSON.
  DnsQueryResult without = DnsQueryResult::exception("x", 1, std::make_exception_ptr(42));
  EXPECT_EQ(without.error(), std::nullopt);
  EXPECT_EQ(util::JsonUtil::toJson(without),
            R"({"domain":"x","type":1,"result":1,"answers":[],"successful":false})");
}

TEST(DnsQueryResultTest, TextForm) {
  EXPECT_EQ(DnsQueryResult("nx.test", 1, 3, "host not found", {}).toString(),
            "DnsQueryResult[domain=nx.test, type=1, result=3, error=host not found, answers=[]]");
}

}  // namespace
}  // namespace sondex::client::dns
