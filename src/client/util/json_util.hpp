#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "client/json/json_fields.hpp"
#include "client/json/json_value.hpp"
#include "client/util/time_util.hpp"

namespace sondex::client::util {

/// The program's one JSON mapper, for every control-channel frame. Writing: members in field
/// order, absent members left out, compact, non-ASCII as is. Reading: the lenient grammar
/// (single quotes, raw control characters, any escaped character), text after the first value
/// ignored, unknown members skipped. Settings never change after construction, so any thread
/// may read and write through it at once.
class LumoraObjectMapper {
 public:
  /// Forms of local date-times, dates and times: written "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd"
  /// and "HH:mm:ss"; read by trying their formatters in order.
  struct TimeModule {
    static constexpr std::string_view kTypeId =
        "UNI_sondex::client::util::LumoraObjectMapper::TimeModule";
  };

  LumoraObjectMapper();

  /// Registers a module by its type id; a second registration of the same id changes nothing.
  /// Returns whether the module was new.
  bool registerModule(std::string_view typeId);
  bool hasModule(std::string_view typeId) const;

  json::JsonValue read(std::string_view text) const;
  std::string write(const json::OrderedJson& value) const { return json::dump(value); }

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> modules_;  // guarded by mutex_
};

/// Local date-times as the mapper writes and reads them.
std::string writeLocalDateTime(const LocalDateTime& value);
std::string writeLocalDate(const LocalDate& value);
std::string writeLocalTime(const LocalTime& value);
/// Absent for null, an empty text, an object or an array; fails for a text in no accepted form.
std::optional<LocalDateTime> readLocalDateTime(const json::JsonValue& value);
std::optional<LocalDate> readLocalDate(const json::JsonValue& value);
std::optional<LocalTime> readLocalTime(const json::JsonValue& value);

/// Static access to the shared mapper. A type T takes part through two functions found by
/// argument-dependent lookup: `to_json(OrderedJson&, const T&)` and
/// `readJson(const JsonValue&, T&)`.
class JsonUtil {
 public:
  static LumoraObjectMapper& getInstance();

  /// The value read from `text`, or nullopt when the text is the literal null.
  template <class T>
  static std::optional<T> fromJson(std::string_view text) {
    json::JsonValue value = getInstance().read(text);
    if (value.isNull()) return std::nullopt;
    T out{};
    readJson(value, out);
    return out;
  }
  template <class T>
  static std::optional<T> parse(std::string_view text) {
    return fromJson<T>(text);
  }

  template <class T>
  static std::string toJson(const T& value) {
    json::OrderedJson j = value;
    return getInstance().write(j);
  }
};

void to_json(json::OrderedJson& out, const LocalDateTime& value);
void to_json(json::OrderedJson& out, const LocalDate& value);
void to_json(json::OrderedJson& out, const LocalTime& value);

}  // namespace sondex::client::util
