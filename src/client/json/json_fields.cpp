/*
 * Turns parsed JSON values into optional text and writes outgoing JSON on one line. textMember
 * looks a member up and passes it to asText, which throws JsonMappingError for objects and arrays.
 * A reader can call requireObject first to reject other kinds with the same exception. Both
 * messages take the kind's name from kindName.
 */
#include "client/json/json_fields.hpp"

#include <fmt/format.h>

namespace sondex::client::json {
namespace {

std::string_view kindName(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::kObject:
      return "Object";
    case JsonValue::Kind::kArray:
      return "Array";
    case JsonValue::Kind::kString:
      return "String";
    case JsonValue::Kind::kNumber:
      return "Number";
    case JsonValue::Kind::kBool:
      return "Boolean";
    case JsonValue::Kind::kNull:
      return "Null";
  }
  // Reached only if kind holds none of the listed values; it keeps every path returning a name.
  return "unknown";
}

}  // namespace

std::optional<std::string> asText(const JsonValue& value, std::string_view what) {
  switch (value.kind) {
    case JsonValue::Kind::kNull:
      return std::nullopt;
    case JsonValue::Kind::kString:
    case JsonValue::Kind::kNumber:
    case JsonValue::Kind::kBool:
      return value.text;
    default:
      throw JsonMappingError(
          fmt::format("Cannot read text for \"{}\" from {} value", what, kindName(value.kind)));
  }
}

std::optional<std::string> textMember(const JsonValue& object, std::string_view name) {
  const JsonValue* member = object.find(name);
  return member ? asText(*member, name) : std::nullopt;
}

void requireObject(const JsonValue& value, std::string_view type) {
  if (!value.isObject()) {
    throw JsonMappingError(fmt::format("Cannot read {} from {} value", type, kindName(value.kind)));
  }
}

std::string dump(const OrderedJson& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace sondex::client::json
