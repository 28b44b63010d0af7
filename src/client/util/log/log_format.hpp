#pragma once

#include <spdlog/formatter.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace sondex::client::util {

/// How every line of the log file and of the console log ends: what the platform's own tools
/// expect (Notepad and the console on Windows, everything else on POSIX). Line breaks inside a
/// message, an error's description included, are written the same way.
#ifdef _WIN32
inline constexpr std::string_view kLogLineEnd = "\r\n";
#else
inline constexpr std::string_view kLogLineEnd = "\n";
#endif

/// `text` with each bare "\n" written as `kLogLineEnd`; a "\r\n" already in it stays as it is.
std::string withLogLineEnds(std::string_view text);

/// "yyyy-MM-dd'T'HH:mm:ss.SSSXXX" for `at` at `offsetSeconds` east of UTC: milliseconds, then
/// "Z" at offset zero or the offset as "+08:00" / "-05:30" (seconds of an offset dropped).
std::string formatLogDateTime(std::chrono::system_clock::time_point at, int offsetSeconds);

/// Shortens a dotted logger name to at most `targetLength` characters by cutting its leading
/// package names, left to right, down to their first letter until it fits. The last part (the
/// class name) is never cut, so a name may stay longer than the target.
std::string abbreviateLoggerName(std::string_view name, std::size_t targetLength = 39);

/// Lays out one log line:
///   2025-03-01T08:00:00.123+08:00  INFO 4242 --- [main] c.z.sondex.client.service.ConfigService  :
///   text
/// The console form right-aligns the thread name in 15 characters (keeping its last 15) and,
/// with colour on, paints the fields with ANSI codes; the file form keeps the whole thread name.
/// An error's description is already part of the message (see `Logger::error`).
/// spdlog calls it under its sink's lock on the logging thread, which is what lets it read the
/// thread name from `currentThreadName()` and cache the date-time of the current second.
class LogLineFormatter final : public spdlog::formatter {
 public:
  enum class Target { kConsole, kFile };

  LogLineFormatter(Target target, bool colour);

  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;

 private:
  const std::string& dateTimeOf(std::chrono::system_clock::time_point at);

  Target target_;
  bool colour_;
  std::string pid_;
  std::int64_t cachedSecond_ = INT64_MIN;
  std::string cachedPrefix_;  // "yyyy-MM-ddTHH:mm:ss" of cachedSecond_
  std::string cachedOffset_;  // "XXX" of cachedSecond_
  std::string dateTime_;
};

}  // namespace sondex::client::util
