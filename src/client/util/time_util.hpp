#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sondex::client::util {

/// A calendar date without zone.
struct LocalDate {
  int year = 1970;
  int month = 1;
  int day = 1;
  auto operator<=>(const LocalDate&) const = default;
};

/// A time of day without zone; `nano` is the fraction of the second in nanoseconds.
struct LocalTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nano = 0;
  auto operator<=>(const LocalTime&) const = default;
};

/// A date and time of day without zone, as a wall clock shows it.
struct LocalDateTime {
  LocalDate date;
  LocalTime time;
  auto operator<=>(const LocalDateTime&) const = default;

  /// The ISO form "2024-05-06T07:08:09.987".
  std::string toString() const;
};

/// Formats with pattern letters yyyy, MM, dd, HH, mm, ss and SSS (milliseconds, truncated);
/// every other character stands for itself.
std::string formatDateTime(const LocalDateTime& value, std::string_view pattern);

/// Parses `text` wholly with a pattern of the same letters; nullopt when it does not fit.
std::optional<LocalDateTime> parseDateTime(std::string_view text, std::string_view pattern);
/// The ISO-8601 local date-time form: yyyy-MM-dd, T or t, then an ISO local time.
std::optional<LocalDateTime> parseIsoDateTime(std::string_view text);
/// The ISO-8601 local time form: HH:mm, optionally :ss, optionally . and 1 to 9 fraction digits.
std::optional<LocalTime> parseIsoTime(std::string_view text);

/// The program's clocks and date-time patterns. The machine's time zone is fixed at first use.
class TimeUtil {
 public:
  static constexpr std::string_view YYYY_MM_DD_HH_MM_SS_SSS = "yyyyMMddHHmmssSSS";
  static constexpr std::string_view YYYY_MM_DD_HH_MM_SS = "yyyyMMddHHmmss";
  static constexpr std::string_view YYYY_MM_DD_HH = "yyyyMMddHH";
  static constexpr std::string_view YYYY_MM_DD = "yyyyMMdd";
  static constexpr std::string_view HH_MM_SS = "HHmmss";
  static constexpr std::string_view HYPHEN_YYYY_MM_DD_HH_MM_SS_SSS = "yyyy-MM-dd HH:mm:ss.SSS";
  static constexpr std::string_view HYPHEN_YYYY_MM_DD_HH_MM_SS = "yyyy-MM-dd HH:mm:ss";
  static constexpr std::string_view SLASH_YYYY_MM_DD_HH_MM_SS_SSS = "yyyy/MM/dd HH:mm:ss.SSS";
  static constexpr std::string_view SLASH_YYYY_MM_DD_HH_MM_SS = "yyyy/MM/dd HH:mm:ss";
  static constexpr std::string_view HYPHEN_YYYY_MM_DD = "yyyy-MM-dd";
  static constexpr std::string_view COLON_HH_MM_SS = "HH:mm:ss";

  static constexpr std::string_view UTC_ZONE_ID = "UTC";
  static constexpr std::string_view SHANGHAI_ZONE_ID = "Asia/Shanghai";
  static constexpr int UTC_ZONE_OFFSET = 0;           // seconds east of UTC
  static constexpr int SHANGHAI_ZONE_OFFSET = 28800;  // +08:00

  /// Unix time in whole seconds, the fraction dropped.
  static std::int64_t epochSecond();
  /// The machine's local date-time now, with its fraction.
  static LocalDateTime dateTimeNow();
  /// `at` as a local date-time in the machine's zone.
  static LocalDateTime toLocal(std::chrono::system_clock::time_point at);
  /// `at` as a local date-time at a fixed offset east of UTC.
  static LocalDateTime toLocal(std::chrono::system_clock::time_point at, int offsetSeconds);
  /// The machine's offset from UTC at `at`, in seconds east.
  static int localOffsetSeconds(std::chrono::system_clock::time_point at);
};

}  // namespace sondex::client::util
