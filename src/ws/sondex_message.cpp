/*
 * Gives the message envelope its hash, text and JSON form; writing and reading use the same two
 * member names.
 */
#include "ws/sondex_message.hpp"

#include <functional>

namespace sondex::ws {
namespace {

std::size_t memberHash(const std::optional<std::string>& v) {
  return v ? std::hash<std::string>{}(*v) : 43;
}

}  // namespace

// Order matters, so swapped members normally differ. With both absent: 1 * 59 + 43 = 102, then 102
// * 59 + 43 = 6061.
std::size_t SondexMessage::hashCode() const {
  std::size_t result = 1;
  result = result * 59 + memberHash(action_);
  result = result * 59 + memberHash(data_);
  return result;
}

std::string SondexMessage::toString() const {
  return "SondexMessage(action=" + action_.value_or("null") + ", data=" + data_.value_or("null") +
         ")";
}

void to_json(client::json::OrderedJson& out, const SondexMessage& value) {
  out = client::json::OrderedJson::object();
  client::json::putIfPresent(out, "action", value.getAction());
  client::json::putIfPresent(out, "data", value.getData());
}

void readJson(const client::json::JsonValue& value, SondexMessage& out) {
  client::json::requireObject(value, "SondexMessage");
  // Both members are replaced, so a reused `out` keeps nothing old.
  out.setAction(client::json::textMember(value, "action"));
  out.setData(client::json::textMember(value, "data"));
}

}  // namespace sondex::ws
