/*
 * Checks the conversion of instants to local date and time, and the formatting and parsing of
 * both. Fixed epoch values and explicit offsets keep the results independent of the machine's
 * zone; only the epochSecond test reads the real clock.
 */
#include "client/util/time_util.hpp"

#include <gtest/gtest.h>

namespace sondex::client::util {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

system_clock::time_point at(std::int64_t epochSeconds, int millis = 0) {
  return system_clock::time_point(seconds(epochSeconds) + milliseconds(millis));
}

TEST(TimeUtilTest, LocalDateTimeAtAFixedOffset) {
  // 2024-01-02 03:04:05 UTC seen from +08:00
  auto local = TimeUtil::toLocal(at(1704164645, 250), TimeUtil::SHANGHAI_ZONE_OFFSET);
  EXPECT_EQ(local.date, (LocalDate{2024, 1, 2}));
  // 03:04:05 plus eight hours is 11:04:05 on the same day; the 250 milliseconds are held as
  // nanoseconds.
  EXPECT_EQ(local.time, (LocalTime{11, 4, 5, 250'000'000}));
  auto utc = TimeUtil::toLocal(at(1704067199, 999), 0);  // the last millisecond of 2023
  EXPECT_EQ(formatDateTime(utc, TimeUtil::HYPHEN_YYYY_MM_DD_HH_MM_SS_SSS),
            "2023-12-31 23:59:59.999");
}

TEST(TimeUtilTest, EpochSecondDropsTheFraction) {
  auto before = TimeUtil::epochSecond();
  auto now = std::chrono::floor<seconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_LE(before, now);
  // The second may change between the two readings, so a difference of one is allowed.
  EXPECT_GE(before + 1, now);
}

TEST(TimeUtilTest, FormatsEveryPattern) {
  // Each field has its own value, so swapped fields would show, and single digits test the zero
  // padding. The fraction is cut, not rounded: .987654321 prints as 987, not 988.
  LocalDateTime v{{2024, 5, 6}, {7, 8, 9, 987'654'321}};
  struct Case {
    std::string_view pattern;
    std::string expected;
  };
  const Case cases[] = {
      {TimeUtil::YYYY_MM_DD_HH_MM_SS_SSS, "20240506070809987"},
      {TimeUtil::YYYY_MM_DD_HH_MM_SS, "20240506070809"},
      {TimeUtil::YYYY_MM_DD_HH, "2024050607"},
      {TimeUtil::YYYY_MM_DD, "20240506"},
      {TimeUtil::HH_MM_SS, "070809"},
      {TimeUtil::HYPHEN_YYYY_MM_DD_HH_MM_SS_SSS, "2024-05-06 07:08:09.987"},
      {TimeUtil::HYPHEN_YYYY_MM_DD_HH_MM_SS, "2024-05-06 07:08:09"},
      {TimeUtil::SLASH_YYYY_MM_DD_HH_MM_SS_SSS, "2024/05/06 07:08:09.987"},
      {TimeUtil::SLASH_YYYY_MM_DD_HH_MM_SS, "2024/05/06 07:08:09"},
      {TimeUtil::HYPHEN_YYYY_MM_DD, "2024-05-06"},
      {TimeUtil::COLON_HH_MM_SS, "07:08:09"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDateTime(v, c.pattern), c.expected) << c.pattern;
  EXPECT_EQ(v.toString(), "2024-05-06T07:08:09.987654321");
}

TEST(TimeUtilTest, ParsesPatternsAndIsoForms) {
  EXPECT_EQ(parseDateTime("2024-05-06 07:08:09", TimeUtil::HYPHEN_YYYY_MM_DD_HH_MM_SS),
            (LocalDateTime{{2024, 5, 6}, {7, 8, 9, 0}}));
  // The pattern must cover the whole text, so one extra character fails it.
  EXPECT_FALSE(parseDateTime("2024-05-06 07:08:09x", TimeUtil::HYPHEN_YYYY_MM_DD_HH_MM_SS));
  EXPECT_FALSE(parseDateTime("2024-13-06 07:08:09", TimeUtil::HYPHEN_YYYY_MM_DD_HH_MM_SS));
  // The separator may be a lower-case t, and missing seconds count as zero.
  EXPECT_EQ(parseIsoDateTime("2024-05-06t07:08"), (LocalDateTime{{2024, 5, 6}, {7, 8, 0, 0}}));
  // Digits after the point are a decimal fraction: .5 is half a second, not 5 nanoseconds.
  EXPECT_EQ(parseIsoTime("07:08:09.5"), (LocalTime{7, 8, 9, 500'000'000}));
  // A point needs at least one digit after it, and ten are too many for nanoseconds.
  EXPECT_FALSE(parseIsoTime("07:08:09."));
  EXPECT_FALSE(parseIsoTime("07:08:09.1234567890"));
  EXPECT_FALSE(parseIsoTime("7:08"));
}

}  // namespace
}  // namespace sondex::client::util
