#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "client/json/json_value.hpp"

namespace sondex::client::json {

namespace detail {
struct CompiledPath;
}

/// A text that is not a valid JSONPath; the message names the path and what is wrong.
class InvalidPathException : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// A compiled JSONPath in the common dialect: `$`, `.name`, `['name']`, `[n]`, `[-n]`, `*`,
/// `..` deep scan, unions, slices `[a:b]`, filters `[?(...)]` with == != < <= > >= =~ in nin
/// subsetof anyof noneof size empty contains && || !, and one of the functions `length()`,
/// `size()`, `min()`, `max()`, `avg()`, `stddev()`, `sum()` as its last step. A path that does
/// not start with `$` is read as `$.` followed by it. Immutable once compiled, so one instance
/// may be evaluated from many threads.
///
/// Evaluation never fails: what cannot be followed gives no value, as the probe's checks want
/// (a missing last member reads as null, any other failure on a definite path as null too).
class JsonPath {
 public:
  /// Fails with InvalidPathException for an empty or invalid path.
  static JsonPath compile(std::string_view path);

  const std::string& text() const { return text_; }
  /// Whether the path names at most one value (no wildcard, deep scan, filter, union or slice).
  bool isDefinite() const { return definite_; }
  bool isFunctionPath() const { return function_; }

  /// The value at the path: for a definite path the value or null; for a function path the
  /// function's number (null when it cannot be computed); otherwise an array of every match.
  JsonValue read(const JsonValue& root) const;
  /// The value at the path as text (see `valueText`); nothing for null, an object, an array and
  /// the matches of an indefinite path.
  std::optional<std::string> readText(const JsonValue& root) const;

 private:
  std::string text_;
  std::shared_ptr<const detail::CompiledPath> compiled_;
  bool definite_ = true;
  bool function_ = false;
};

/// A value as text: a string's content, "true"/"false", a whole number's decimal digits, any
/// other number as the shortest text that reads back as the same double ("1.5", "100.0",
/// "1.0E10", "1.0E-4"), a number of more than 18 characters exactly as written; nothing for null,
/// objects and arrays.
std::optional<std::string> valueText(const JsonValue& value);

}  // namespace sondex::client::json
