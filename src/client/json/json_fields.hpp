#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "client/json/json_value.hpp"

namespace sondex::client::json {

using OrderedJson = nlohmann::ordered_json;

/// A JSON value of the wrong kind for the member it should fill.
class JsonMappingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// `value` as text by the mapper's rule: a string as is, a number or truth value as its literal
/// text, null as absent; an object or array fails, naming `what`.
std::optional<std::string> asText(const JsonValue& value, std::string_view what);

/// Member `name` of `object` as text (absent when missing or null).
std::optional<std::string> textMember(const JsonValue& object, std::string_view name);

/// Fails unless `value` is an object; `type` names the target type in the message.
void requireObject(const JsonValue& value, std::string_view type);

/// Writes member `name` only when `value` holds one.
template <class T>
void putIfPresent(OrderedJson& object, const char* name, const std::optional<T>& value) {
  if (value) object[name] = *value;
}

/// Compact text; characters outside ASCII as they are, invalid UTF-8 replaced rather than fatal.
std::string dump(const OrderedJson& value);

}  // namespace sondex::client::json
