#include "client/util/ip_literal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sondex::client::util {
namespace {

using Bytes4 = std::array<std::uint8_t, 4>;
using Bytes16 = std::array<std::uint8_t, 16>;

TEST(IpLiteralTest, ReadsDottedQuadsOnly) {
  EXPECT_EQ(parseIpv4Literal("127.0.0.1"), (Bytes4{127, 0, 0, 1}));
  EXPECT_EQ(parseIpv4Literal("255.255.255.255"), (Bytes4{255, 255, 255, 255}));
  EXPECT_EQ(parseIpv4Literal("0.0.0.0"), (Bytes4{0, 0, 0, 0}));
  // Forms that some system converters take and the C library's inet_pton refuses.
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "127.0.0.1:53", "256.0.0.1", "01.2.3.4",
                          "1.2.3.04", "1..2.3", "1.2.3.", ".1.2.3", " 1.2.3.4", "1.2.3.4 ",
                          "0x7f.0.0.1", "127.1", "1.2.3.4/8", "1.2.3.-4", "1.2.3.1000"}) {
    EXPECT_FALSE(parseIpv4Literal(bad)) << bad;
  }
}

TEST(IpLiteralTest, ReadsIpv6TextForms) {
  struct Case {
    const char* text;
    Bytes16 bytes;
  };
  const Case cases[] = {
      {"::1", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"::", {}},
      {"1::", {0, 1}},
      {"2001:db8::ff00:42", {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0, 0, 0x42}},
      {"1:2:3:4:5:6:7:8", {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}},
      {"1:2:3:4:5:6:7::", {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0}},
      {"::ffff:192.0.2.1", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1}},
      {"1:2:3:4:5:6:1.2.3.4", {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 1, 2, 3, 4}},
      {"FE80::ABCD", {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xab, 0xcd}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseIpv6Literal(c.text), c.bytes) << c.text;
}

TEST(IpLiteralTest, RefusesBracketsPortsZonesAndBadGroups) {
  for (const char* bad : {"",
                          "[::1]",
                          "[::1]:53",
                          "::1:53:",
                          "fe80::1%1",
                          "fe80::1%eth0",
                          ":::1",
                          "1:::",
                          "1::2::3",
                          "1:2:3:4:5:6:7:8:9",
                          "1:2:3:4:5:6:7:8::",
                          "::1:2:3:4:5:6:7:8",
                          "12345::",
                          "g::1",
                          ":1::",
                          "1:2:3:4:5:6:7",
                          "1.2.3.4::",
                          "::1.2.3",
                          "::1.2.3.4:5",
                          "1:2:3:4:5:6:7:1.2.3.4",
                          " ::1",
                          "127.0.0.1"}) {
    EXPECT_FALSE(parseIpv6Literal(bad)) << bad;
  }
}

}  // namespace
}  // namespace sondex::client::util
