#pragma once

#include <string>
#include <string_view>

#include "client/web/embedded_web_server.hpp"

namespace sondex::client::websocket {
class WebSocketClientHandler;
}

namespace sondex::client::web {

/// The local test endpoint: POST /send takes a text body and answers "OK". It sends nothing and
/// changes nothing; the control-channel handler is held but never called. Runs on the web
/// server's one thread ("http-nio") and keeps no state.
class WebSocketTestWeb {
 public:
  static constexpr std::string_view kSendPath = "/send";

  explicit WebSocketTestWeb(websocket::WebSocketClientHandler& handler) : handler_(handler) {}

  std::string send(const std::string& message) const;

  /// Puts this component's operations on `server`; called before the port opens.
  void mapRoutes(EmbeddedWebServer& server) const;

 private:
  [[maybe_unused]] websocket::WebSocketClientHandler& handler_;
};

}  // namespace sondex::client::web
