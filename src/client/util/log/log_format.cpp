#include "client/util/log/log_format.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/details/os.h>

#include <vector>

#include "client/util/thread_name.hpp"
#include "client/util/time_util.hpp"

namespace sondex::client::util {
namespace {

constexpr std::size_t kLoggerNameLength = 39;
constexpr std::size_t kLoggerField = 40;
constexpr std::size_t kConsoleThreadField = 15;

constexpr std::string_view kFaint = "2";
constexpr std::string_view kRed = "31";
constexpr std::string_view kGreen = "32";
constexpr std::string_view kYellow = "33";
constexpr std::string_view kMagenta = "35";
constexpr std::string_view kCyan = "36";
constexpr std::string_view kReset = "\x1b[0;39m";

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t codePoints(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += continuation(c) ? 0 : 1;
  return n;
}

// The last `count` characters of UTF-8 `text`, never splitting one.
std::string_view lastCodePoints(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  std::size_t i = text.size();
  while (i > 0) {
    --i;
    if (!continuation(text[i]) && ++seen == count) break;
  }
  return text.substr(i);
}

enum class Align { kLeft, kRight };

// Aligned in `width`; a longer text keeps its last `width` characters.
std::string fit(std::string_view text, std::size_t width, Align align) {
  std::size_t length = codePoints(text);
  if (length > width) return std::string(lastCodePoints(text, width));
  std::string padding(width - length, ' ');
  return align == Align::kLeft ? std::string(text) + padding : padding + std::string(text);
}

std::string_view levelText(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return "TRACE";
    case spdlog::level::debug:
      return "DEBUG";
    case spdlog::level::info:
      return " INFO";
    case spdlog::level::warn:
      return " WARN";
    default:
      return "ERROR";  // err and critical: the layout knows no level above ERROR
  }
}

std::string_view levelColour(spdlog::level::level_enum level) {
  if (level >= spdlog::level::err) return kRed;
  if (level == spdlog::level::warn) return kYellow;
  return kGreen;
}

void append(spdlog::memory_buf_t& dest, std::string_view text) {
  dest.append(text.data(), text.data() + text.size());
}

void appendPainted(spdlog::memory_buf_t& dest, bool colour, std::string_view code,
                   std::string_view text) {
  if (!colour) return append(dest, text);
  append(dest, "\x1b[");
  append(dest, code);
  append(dest, "m");
  append(dest, text);
  append(dest, kReset);
}

std::string offsetText(int offsetSeconds) {
  if (offsetSeconds == 0) return "Z";
  int minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
  return fmt::format("{}{:02}:{:02}", offsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

}  // namespace

std::string withLogLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      out += kLogLineEnd;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string formatLogDateTime(std::chrono::system_clock::time_point at, int offsetSeconds) {
  return formatDateTime(TimeUtil::toLocal(at, offsetSeconds), "yyyy-MM-ddTHH:mm:ss.SSS") +
         offsetText(offsetSeconds);
}

std::string abbreviateLoggerName(std::string_view name, std::size_t targetLength) {
  if (name.size() <= targetLength) return std::string(name);
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t dot = name.find('.', start);
    parts.push_back(name.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Each package cut to its first letter saves its length minus one; stop once it fits.
  long excess = static_cast<long>(name.size() - targetLength);
  std::string out;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (excess > 0 && part.size() > 1) {
      excess -= static_cast<long>(part.size() - 1);
      part = part.substr(0, 1);
    }
    out.append(part).append(".");
  }
  return out.append(parts.back());
}

LogLineFormatter::LogLineFormatter(Target target, bool colour)
    : target_(target), colour_(colour), pid_(std::to_string(spdlog::details::os::pid())) {}

const std::string& LogLineFormatter::dateTimeOf(std::chrono::system_clock::time_point at) {
  auto second = std::chrono::floor<std::chrono::seconds>(at);
  if (second.time_since_epoch().count() != cachedSecond_) {
    int offset = TimeUtil::localOffsetSeconds(at);
    std::string text = formatLogDateTime(second, offset);
    // "yyyy-MM-ddTHH:mm:ss" is the first 19 characters; ".000" follows, then the offset.
    cachedPrefix_ = text.substr(0, 19);
    cachedOffset_ = text.substr(23);
    cachedSecond_ = second.time_since_epoch().count();
  }
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at - second).count();
  dateTime_ = fmt::format("{}.{:03}{}", cachedPrefix_, millis, cachedOffset_);
  return dateTime_;
}

void LogLineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  bool console = target_ == Target::kConsole;
  bool paint = console && colour_;
  const std::string& thread = currentThreadName();
  std::string_view logger(msg.logger_name.data(), msg.logger_name.size());

  appendPainted(dest, paint, kFaint, dateTimeOf(msg.time));
  append(dest, " ");
  appendPainted(dest, paint, levelColour(msg.level), levelText(msg.level));
  append(dest, " ");
  appendPainted(dest, paint, kMagenta, pid_);
  append(dest, " ");
  appendPainted(dest, paint, kFaint, "---");
  append(dest, " ");
  appendPainted(dest, paint, kFaint,
                "[" + (console ? fit(thread, kConsoleThreadField, Align::kRight) : thread) + "]");
  append(dest, " ");
  appendPainted(dest, paint, kCyan,
                fit(abbreviateLoggerName(logger, kLoggerNameLength), kLoggerField, Align::kLeft));
  append(dest, " ");
  appendPainted(dest, paint, kFaint, ":");
  append(dest, " ");
  std::string_view payload(msg.payload.data(), msg.payload.size());
  if (kLogLineEnd == "\n" || payload.find('\n') == std::string_view::npos) {
    append(dest, payload);
  } else {
    append(dest, withLogLineEnds(payload));
  }
  append(dest, kLogLineEnd);
}

std::unique_ptr<spdlog::formatter> LogLineFormatter::clone() const {
  return std::make_unique<LogLineFormatter>(target_, colour_);
}

}  // namespace sondex::client::util
