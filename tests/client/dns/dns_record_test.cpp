/*
 * Checks the one-line text of a DNS record and its JSON form, which is that same line as a string.
 * The number of tabs, the class and type names, and empty data are covered.
 */
#include "client/dns/dns_record.hpp"

#include <gtest/gtest.h>

#include "client/json/dns_module.hpp"
#include "client/util/json_util.hpp"

namespace sondex::client::dns {
namespace {

TEST(DnsRecordTest, TabsAfterTheOwnerDependOnItsLength) {
  struct Case {
    std::string owner;
    std::string expected;
  };
  // The tabs bring the next column to position 24 with tab stops of 8: an owner under 8 characters
  // gets three, 8 to 15 get two, and 16 or more get one. The 5-character "a.io." therefore has
  // three, while "abcdefg." with exactly 8 has two.
  const Case cases[] = {
      {"a.io.", "a.io.\t\t\t600\tIN\tA\t192.0.2.1"},                    // 5 characters
      {"abcdefg.", "abcdefg.\t\t600\tIN\tA\t192.0.2.1"},                // 8
      {"example.com.", "example.com.\t\t600\tIN\tA\t192.0.2.1"},        // 12
      {"abcdefghijklmno.", "abcdefghijklmno.\t600\tIN\tA\t192.0.2.1"},  // 16
      {"www.example.co.uk.", "www.example.co.uk.\t600\tIN\tA\t192.0.2.1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        (DnsRecord{c.owner, 600, DnsRecord::kClassIn, DnsRecord::kTypeA, "192.0.2.1"}).toString(),
        c.expected);
  }
}

TEST(DnsRecordTest, MnemonicsAndEmptyData) {
  EXPECT_EQ((DnsRecord{"x.", 0, 1, 5, "y.example."}).toString(),
            "x.\t\t\t0\tIN\tCNAME\ty.example.");
  // Empty data also drops the tab in front of it. A type number without a name is written as TYPE
  // plus the number, and classes work alike.
  EXPECT_EQ((DnsRecord{"x.", 7, 3, 65280, ""}).toString(), "x.\t\t\t7\tCH\tTYPE65280");
  EXPECT_EQ(classMnemonic(42), "CLASS42");
}

TEST(DnsRecordTest, WrittenAsJsonStringsWithEscapedTabs) {
  // Optional elements, because the serializer also has to write a missing record, as null.
  std::vector<std::optional<DnsRecord>> records{DnsRecord{"a.io.", 1, 1, 1, "192.0.2.1"},
                                                std::nullopt};
  json::OrderedJson array = json::OrderedJson::array();
  for (const auto& r : records) array.push_back(json::DnsRecordSerializer::write(r));
  EXPECT_EQ(json::dump(array), R"(["a.io.\t\t\t1\tIN\tA\t192.0.2.1",null])");
  EXPECT_EQ(util::JsonUtil::toJson(std::vector<DnsRecord>{}), "[]");
}

}  // namespace
}  // namespace sondex::client::dns
