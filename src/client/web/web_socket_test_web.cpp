/*
 * Registers the test route, whose answer ignores the message.
 */
#include "client/web/web_socket_test_web.hpp"

namespace sondex::client::web {

std::string WebSocketTestWeb::send(const std::string& /*message*/) const { return "OK"; }

void WebSocketTestWeb::mapRoutes(EmbeddedWebServer& server) const {
  // The route keeps a plain `this`: the object must outlive it.
  server.mapPost(std::string(kSendPath), [this](const std::string& body) { return send(body); });
}

}  // namespace sondex::client::web
