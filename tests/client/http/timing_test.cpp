/*
 * Checks that stamp pairs in nanoseconds become millisecond text with two decimals, and that this
 * text reaches the JSON form.
 */
#include "client/http/timing.hpp"

#include <gtest/gtest.h>

#include "client/json/json_fields.hpp"

namespace sondex::client::http {
namespace {

TEST(TimingTest, ConvertToMillisTruncatesMicrosThenRoundsHalfUp) {
  struct Case {
    std::int64_t nanos;
    const char* text;
  };
  // 12345678 ns is cut to 12345 µs, or 12.345 ms, and rounds to 12.35. 4999 ns is cut to 4 µs
  // first, so it gives 0.00. Negative halves round away from zero, and a negative that rounds to
  // zero loses its sign.
  const Case cases[] = {
      {12345678, "12.35"}, {12344999, "12.34"},   {5000, "0.01"},  {4999, "0.00"},
      {0, "0.00"},         {-5000, "-0.01"},      {-4999, "0.00"}, {200000000, "200.00"},
      {1005000, "1.01"},   {-12345678, "-12.35"},
  };
  for (const auto& c : cases) EXPECT_EQ(Timing::convertToMillis(c.nanos), c.text) << c.nanos;
}

TEST(TimingTest, CostsUseTheirOwnPairOfStamps) {
  Timing t;
  t.callStart = 1'000'000;
  t.callEnd = 13'345'678;
  t.dnsStart = 100;
  t.dnsEnd = 5100;
  t.requestStart = 10;
  t.requestEnd = 2'000'010;
  EXPECT_EQ(t.callCost(), "12.35");
  EXPECT_EQ(t.dnsCost(), "0.01");
  EXPECT_EQ(t.connectCost(), "0.00");  // both stamps 0
  EXPECT_EQ(t.requestCost(), "2.00");
  EXPECT_EQ(t.responseCost(), "0.00");
}

TEST(TimingTest, StartWithoutEndIsZeroNotANegativeFigure) {
  Timing t;
  // The end stamp stays 0, so plain subtraction would give -5000.00.
  t.connectStart = 5'000'000'000;  // an attempt that never connected
  EXPECT_EQ(t.connectCost(), "0.00");
}

TEST(TimingTest, JsonHoldsExactlyTheFiveCostsInOrder) {
  Timing t;
  t.callStart = 1;
  t.callEnd = 1'500'001;
  json::OrderedJson j = t;
  EXPECT_EQ(json::dump(j),
            R"({"callCost":"1.50","dnsCost":"0.00","connectCost":"0.00","requestCost":"0.00",)"
            R"("responseCost":"0.00"})");
}

}  // namespace
}  // namespace sondex::client::http
