#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sondex::client::json {

struct JsonMember;

/// A JSON value as read from text. Numbers and truth values keep their literal text, so that
/// "1.50" stays "1.50"; object members keep their order, repeats included.
struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  // Declared here and defaulted below JsonMember, which holds a JsonValue itself: the member
  // list's special functions need it complete.
  JsonValue();
  JsonValue(const JsonValue&);
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(const JsonValue&);
  JsonValue& operator=(JsonValue&&) noexcept;
  ~JsonValue();

  Kind kind = Kind::kNull;
  std::string text;              // string content, or the literal text of a number or truth value
  std::vector<JsonValue> items;  // kArray
  std::vector<JsonMember> members;  // kObject

  bool isNull() const { return kind == Kind::kNull; }
  bool isObject() const { return kind == Kind::kObject; }
  bool isArray() const { return kind == Kind::kArray; }
  bool isContainer() const { return isObject() || isArray(); }
  /// The last member named `name` (a repeated member takes its last value), or nullptr.
  const JsonValue* find(std::string_view name) const;
};

/// A member of an object: its name and its value.
struct JsonMember {
  std::string name;
  JsonValue value;
};

inline JsonValue::JsonValue() = default;
inline JsonValue::JsonValue(const JsonValue&) = default;
inline JsonValue::JsonValue(JsonValue&&) noexcept = default;
inline JsonValue& JsonValue::operator=(const JsonValue&) = default;
inline JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
inline JsonValue::~JsonValue() = default;

/// How far a reader widens standard JSON.
struct JsonReadOptions {
  bool singleQuotes = false;     // 'text' for strings and member names
  bool rawControlChars = false;  // characters below U+0020 unescaped inside strings
  bool anyEscape = false;        // a backslash before any character stands for that character
  bool unquotedNames = false;    // member names without quotes
  bool unquotedStrings = false;  // bare words as string values
  bool leadingZeros = false;     // 007
  bool plainTextValue = false;   // a text that is no JSON value (and does not start with one of
                                 // { [ : ] }) is read as one string
  bool trailingText = true;      // text after the first complete value is ignored
  bool specialNumbers = false;   // NaN, Infinity, +5, .5, 5.

  /// Standard JSON, text after the first value ignored.
  static JsonReadOptions strict() { return {}; }
  /// The control channel's reader: quotes, control characters and escapes widened.
  static JsonReadOptions lenient() {
    JsonReadOptions o;
    o.singleQuotes = o.rawControlChars = o.anyEscape = true;
    return o;
  }
  /// The reader of response bodies for JSONPath checks: accepts nearly anything.
  static JsonReadOptions permissive() {
    JsonReadOptions o = lenient();
    o.unquotedNames = o.unquotedStrings = o.leadingZeros = o.plainTextValue = true;
    o.specialNumbers = true;
    return o;
  }
};

/// A text that cannot be read as JSON; the message names the position.
class JsonParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Reads one JSON value from `text`. An empty or blank text fails.
JsonValue parseJson(std::string_view text, const JsonReadOptions& options);

}  // namespace sondex::client::json
