/*
 * Holds the shared JSON mapper and the text forms of local dates and times. Writers build a full
 * date-time, leaving the half they lack at its default, and format it with a pattern that shows
 * only the wanted part. Readers reduce the JSON value to text, try the accepted forms in order and
 * throw `JsonMappingError` when none fits. The `to_json` overloads go through the writers, so
 * values inside larger documents get the same text.
 */
#include "client/util/json_util.hpp"

#include <fmt/format.h>

namespace sondex::client::util {
namespace {

// The text a date or time reader works on: strings as is, numbers and truth values as their
// literal text; null, objects and arrays give none.
std::optional<std::string> timeText(const json::JsonValue& value) {
  using Kind = json::JsonValue::Kind;
  if (value.kind == Kind::kString || value.kind == Kind::kNumber || value.kind == Kind::kBool) {
    // An empty string counts as absent rather than as a malformed date.
    if (value.text.empty()) return std::nullopt;
    return value.text;
  }
  return std::nullopt;
}

// Being `[[noreturn]]`, it can stand as the last statement of a reader without a return after it.
[[noreturn]] void invalidFormat(std::string_view type, const std::string& text) {
  throw json::JsonMappingError(
      fmt::format("Cannot deserialize value of type `{}` from String \"{}\": not a valid "
                  "representation",
                  type, text));
}

}  // namespace

// The time module is registered from the start, so registering its id again returns false.
LumoraObjectMapper::LumoraObjectMapper() { registerModule(TimeModule::kTypeId); }

bool LumoraObjectMapper::registerModule(std::string_view typeId) {
  std::lock_guard lock(mutex_);
  // `emplace` leaves the set alone when the id is present and reports false in `second`.
  return modules_.emplace(typeId).second;
}

bool LumoraObjectMapper::hasModule(std::string_view typeId) const {
  std::lock_guard lock(mutex_);
  return modules_.contains(typeId);
}

json::JsonValue LumoraObjectMapper::read(std::string_view text) const {
  // Parsing does not use `modules_`, so reads need no lock and do not wait for one another.
  return json::parseJson(text, json::JsonReadOptions::lenient());
}

LumoraObjectMapper& JsonUtil::getInstance() {
  // Built at the first call, once even when several threads arrive together, and shared by
  // reference from then on.
  static LumoraObjectMapper instance;
  return instance;
}

std::string writeLocalDateTime(const LocalDateTime& value) {
  return formatDateTime(value, TimeUtil::HYPHEN_YYYY_MM_DD_HH_MM_SS);
}

std::string writeLocalDate(const LocalDate& value) {
  return formatDateTime({value, {}}, TimeUtil::HYPHEN_YYYY_MM_DD);
}

std::string writeLocalTime(const LocalTime& value) {
  return formatDateTime({{}, value}, TimeUtil::COLON_HH_MM_SS);
}

std::optional<LocalDateTime> readLocalDateTime(const json::JsonValue& value) {
  auto text = timeText(value);
  if (!text) return std::nullopt;
  // Whole seconds are tried first, then milliseconds, then the ISO form. The first that parses
  // wins, and the error is raised only after all three fail.
  if (auto v = parseDateTime(*text, TimeUtil::HYPHEN_YYYY_MM_DD_HH_MM_SS)) return v;
  if (auto v = parseDateTime(*text, TimeUtil::HYPHEN_YYYY_MM_DD_HH_MM_SS_SSS)) return v;
  if (auto v = parseIsoDateTime(*text)) return v;
  invalidFormat("LocalDateTime", *text);
}

std::optional<LocalDate> readLocalDate(const json::JsonValue& value) {
  auto text = timeText(value);
  if (!text) return std::nullopt;
  // Midnight is added so the date-time parser can do the work: "2024-05-06" is read as "2024-05-06
  // 00:00:00" and the time is dropped.
  if (auto v = parseDateTime(*text + " 00:00:00", TimeUtil::HYPHEN_YYYY_MM_DD_HH_MM_SS))
    return v->date;
  invalidFormat("LocalDate", *text);
}

std::optional<LocalTime> readLocalTime(const json::JsonValue& value) {
  auto text = timeText(value);
  if (!text) return std::nullopt;
  // The same approach with a filler date in front: "12:30:45" is read as "1970-01-01 12:30:45" and
  // the date is dropped. A text this rejects still gets a try as an ISO time.
  if (auto v = parseDateTime("1970-01-01 " + *text, TimeUtil::HYPHEN_YYYY_MM_DD_HH_MM_SS))
    return v->time;
  if (auto v = parseIsoTime(*text)) return v;
  invalidFormat("LocalTime", *text);
}

void to_json(json::OrderedJson& out, const LocalDateTime& value) {
  out = writeLocalDateTime(value);
}
void to_json(json::OrderedJson& out, const LocalDate& value) { out = writeLocalDate(value); }
void to_json(json::OrderedJson& out, const LocalTime& value) { out = writeLocalTime(value); }

}  // namespace sondex::client::util
