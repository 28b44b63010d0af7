#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "client/json/json_fields.hpp"
#include "client/json/json_value.hpp"

namespace sondex::ws {

/// The action names of the control channel, compared exactly.
struct SondexAction {
  static constexpr std::string_view GET_CONFIG = "getConfig";
  static constexpr std::string_view REPORT = "report";
  static constexpr std::string_view ISSUE_CONFIG = "issue_config";
  static constexpr std::string_view TRIGGER_REPORT = "triggerReport";
};

/// The envelope of one control-channel frame: an action name and an optional text payload.
/// A plain value; not shared between threads.
class SondexMessage {
 public:
  SondexMessage() = default;
  SondexMessage(std::optional<std::string> action, std::optional<std::string> data)
      : action_(std::move(action)), data_(std::move(data)) {}

  const std::optional<std::string>& getAction() const { return action_; }
  SondexMessage& setAction(std::optional<std::string> v) {
    action_ = std::move(v);
    return *this;
  }
  const std::optional<std::string>& getData() const { return data_; }
  SondexMessage& setData(std::optional<std::string> v) {
    data_ = std::move(v);
    return *this;
  }

  bool operator==(const SondexMessage&) const = default;
  std::size_t hashCode() const;
  std::string toString() const;

 private:
  std::optional<std::string> action_;
  std::optional<std::string> data_;
};

/// Wire form: {"action":...,"data":...}, absent members left out.
void to_json(client::json::OrderedJson& out, const SondexMessage& value);
/// Takes "action" and "data" by their exact names; other members are ignored.
void readJson(const client::json::JsonValue& value, SondexMessage& out);

}  // namespace sondex::ws

template <>
struct std::hash<sondex::ws::SondexMessage> {
  std::size_t operator()(const sondex::ws::SondexMessage& m) const { return m.hashCode(); }
};
