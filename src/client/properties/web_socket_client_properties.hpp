#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sondex::client::properties {

/// The settings of the control channel, bound from the branch `websocket.client`. Created and
/// bound once on the start-up thread, read-only afterwards.
class WebSocketClientProperties {
 public:
  static constexpr std::string_view kPrefix = "websocket.client";
  /// Built-in base address; the operator sets the real central server with websocket.client.uri.
  static constexpr std::string_view kDefaultUri = "wss://sondex.example.net/ws/";

  const std::optional<std::string>& getUri() const { return uri_; }
  void setUri(std::optional<std::string> v) { uri_ = std::move(v); }

  bool operator==(const WebSocketClientProperties&) const = default;
  std::size_t hashCode() const;
  std::string toString() const;

 private:
  std::optional<std::string> uri_{std::string(kDefaultUri)};
};

}  // namespace sondex::client::properties

template <>
struct std::hash<sondex::client::properties::WebSocketClientProperties> {
  std::size_t operator()(const sondex::client::properties::WebSocketClientProperties& p) const {
    return p.hashCode();
  }
};
