/*
 * Converts between instants, wall-clock fields and text. An instant is split into whole seconds
 * and nanoseconds, the platform calls turn the seconds into calendar fields, and fromTm joins the
 * two again. Text becomes fields through pattern-driven or ISO parsing, which accepts a value only
 * when the whole text is consumed and the fields pass a range check. The conversions that ask for
 * the machine's zone call fixZoneOnce first; the fixed-offset one needs no zone.
 */
#include "client/util/time_util.hpp"

#include <charconv>
#include <mutex>

#include "client/util/platform/local_time.hpp"

namespace sondex::client::util {
namespace {

using std::chrono::system_clock;

// The C library reads the zone once, at the first zone set-up; we make that first read happen
// at first use so that the zone stays what the machine had then.
void fixZoneOnce() {
  static std::once_flag once;
  std::call_once(once, [] { platform::readLocalZone(); });
}

// The sign stands outside the width: -5 at width 4 gives "-0005". A value longer than the width is
// written whole.
void appendPadded(std::string& out, long value, int width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (value < 0) out += '-';
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out += '0';
  out += digits;
}

// Reads exactly `count` ASCII digits. On failure `value` and `pos` stay as they were, because both
// are written only after the last digit has passed.
bool readDigits(std::string_view text, std::size_t& pos, int count, int& value) {
  if (pos + count > text.size()) return false;
  int v = 0;
  for (int i = 0; i < count; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  pos += count;
  return true;
}

// Upper bounds suffice, since the fields come from readDigits and cannot be negative. 24:00 and a
// leap second's :60 are refused.
bool validTime(const LocalTime& t) { return t.hour < 24 && t.minute < 60 && t.second < 60; }

bool valid(const LocalDateTime& v) {
  // February gets 29 here and the leap-year test below takes the day back: 1900-02-29 is refused,
  // 2000-02-29 passes.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const auto& d = v.date;
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > kDays[d.month - 1]) return false;
  bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  if (d.month == 2 && d.day == 29 && !leap) return false;
  return validTime(v.time);
}

LocalDateTime fromTm(const tm& parts, long nanos) {
  // std::tm counts years from 1900 and months from 0.
  return {{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday},
          {parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(nanos)}};
}

// Pairs with secondsOf, which rounds down: 0.25 s before the epoch is second -1 plus 750,000,000
// ns. The remainder of a negative count is negative in C++, hence the added second.
long nanosOf(system_clock::time_point at) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  long rest = static_cast<long>(ns % 1'000'000'000);
  return rest < 0 ? rest + 1'000'000'000 : rest;
}

time_t secondsOf(system_clock::time_point at) {
  return static_cast<time_t>(
      std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count());
}

}  // namespace

std::string LocalDateTime::toString() const {
  std::string out = formatDateTime(*this, "yyyy-MM-ddTHH:mm:ss");
  if (time.nano != 0) {
    std::string fraction;
    // Padding to nine digits keeps the place value: 5,000,000 ns becomes "005" once the trailing
    // zeros go. The non-zero test above guarantees that the stripping loop meets a digit to stop
    // at.
    appendPadded(fraction, time.nano, 9);
    while (fraction.back() == '0') fraction.pop_back();
    out += '.' + fraction;
  }
  return out;
}

std::string formatDateTime(const LocalDateTime& value, std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    // Case matters: MM is the month, mm the minute. A lone letter such as "d" matches no run and
    // is copied as it stands.
    auto run = [&](std::string_view letters) { return pattern.substr(i).starts_with(letters); };
    if (run("yyyy")) {
      appendPadded(out, value.date.year, 4), i += 4;
    } else if (run("MM")) {
      appendPadded(out, value.date.month, 2), i += 2;
    } else if (run("dd")) {
      appendPadded(out, value.date.day, 2), i += 2;
    } else if (run("HH")) {
      appendPadded(out, value.time.hour, 2), i += 2;
    } else if (run("mm")) {
      appendPadded(out, value.time.minute, 2), i += 2;
    } else if (run("ss")) {
      appendPadded(out, value.time.second, 2), i += 2;
    } else if (run("SSS")) {
      appendPadded(out, value.time.nano / 1'000'000, 3), i += 3;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

std::optional<LocalDateTime> parseDateTime(std::string_view text, std::string_view pattern) {
  // Fields that the pattern does not name keep their defaults, so "HH:mm:ss" yields a time on
  // 1970-01-01.
  LocalDateTime v;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < pattern.size();) {
    auto run = [&](std::string_view letters) { return pattern.substr(i).starts_with(letters); };
    bool ok = true;
    int millis = 0;
    if (run("yyyy")) {
      // The assignment binds tighter than the comma, so `ok` holds the result of the read and `i`
      // moves on either way.
      ok = readDigits(text, pos, 4, v.date.year), i += 4;
    } else if (run("MM")) {
      ok = readDigits(text, pos, 2, v.date.month), i += 2;
    } else if (run("dd")) {
      ok = readDigits(text, pos, 2, v.date.day), i += 2;
    } else if (run("HH")) {
      ok = readDigits(text, pos, 2, v.time.hour), i += 2;
    } else if (run("mm")) {
      ok = readDigits(text, pos, 2, v.time.minute), i += 2;
    } else if (run("ss")) {
      ok = readDigits(text, pos, 2, v.time.second), i += 2;
    } else if (run("SSS")) {
      ok = readDigits(text, pos, 3, millis), i += 3;
      v.time.nano = millis * 1'000'000;
    } else {
      ok = pos < text.size() && text[pos] == pattern[i];
      ++pos, ++i;
    }
    if (!ok) return std::nullopt;
  }
  if (pos != text.size() || !valid(v)) return std::nullopt;
  return v;
}

std::optional<LocalTime> parseIsoTime(std::string_view text) {
  LocalTime t;
  std::size_t pos = 0;
  if (!readDigits(text, pos, 2, t.hour) || pos >= text.size() || text[pos++] != ':' ||
      !readDigits(text, pos, 2, t.minute)) {
    return std::nullopt;
  }
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (!readDigits(text, pos, 2, t.second)) return std::nullopt;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      std::size_t start = pos;
      while (pos < text.size() && pos - start < 9 && text[pos] >= '0' && text[pos] <= '9') ++pos;
      std::size_t digits = pos - start;
      if (digits == 0) return std::nullopt;
      // Nine digits fit an int. ".5" is read as 5 and multiplied by ten eight times, giving
      // 500,000,000 ns. A tenth digit stays unread and fails the length check at the end.
      int fraction = 0;
      std::from_chars(text.data() + start, text.data() + pos, fraction);
      for (std::size_t i = digits; i < 9; ++i) fraction *= 10;
      t.nano = fraction;
    }
  }
  if (pos != text.size() || !validTime(t)) return std::nullopt;
  return t;
}

std::optional<LocalDateTime> parseIsoDateTime(std::string_view text) {
  // The length test guards the read of index 10. A trailing zone such as "Z" is refused, because
  // parseIsoTime must consume all the rest.
  if (text.size() < 11 || (text[10] != 'T' && text[10] != 't')) return std::nullopt;
  auto date = parseDateTime(text.substr(0, 10), "yyyy-MM-dd");
  auto time = parseIsoTime(text.substr(11));
  if (!date || !time) return std::nullopt;
  return LocalDateTime{date->date, *time};
}

std::int64_t TimeUtil::epochSecond() {
  return std::chrono::floor<std::chrono::seconds>(system_clock::now().time_since_epoch()).count();
}

LocalDateTime TimeUtil::dateTimeNow() { return toLocal(system_clock::now()); }

LocalDateTime TimeUtil::toLocal(system_clock::time_point at) {
  fixZoneOnce();
  std::tm parts{};
  long offset = 0;
  platform::toLocalFields(secondsOf(at), parts, offset);
  return fromTm(parts, nanosOf(at));
}

LocalDateTime TimeUtil::toLocal(system_clock::time_point at, int offsetSeconds) {
  std::tm parts{};
  // Shifting the instant and reading it as UTC yields the wall clock at that offset: midnight UTC
  // with 28800 reads 08:00.
  platform::toUtcFields(secondsOf(at) + offsetSeconds, parts);
  return fromTm(parts, nanosOf(at));
}

// The offset belongs to the instant asked about, so in a zone with daylight saving time it differs
// between summer and winter.
int TimeUtil::localOffsetSeconds(system_clock::time_point at) {
  fixZoneOnce();
  std::tm parts{};
  long offset = 0;
  platform::toLocalFields(secondsOf(at), parts, offset);
  return static_cast<int>(offset);
}

}  // namespace sondex::client::util
