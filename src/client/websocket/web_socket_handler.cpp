/*
 * Routes each incoming message to the text or the binary hook by its kind; unless a subclass
 * overrides it, the binary hook closes the session.
 */
#include "client/websocket/web_socket_handler.hpp"

namespace sondex::client::websocket {

void TextWebSocketHandler::handleMessage(const SessionPtr& session,
                                         const WebSocketMessage& message) {
  switch (message.kind) {
    case WebSocketMessage::Kind::kText:
      handleTextMessage(session, message.payload);
      break;
    case WebSocketMessage::Kind::kBinary:
      handleBinaryMessage(session, message.payload);
      break;
  }
}

void TextWebSocketHandler::handleBinaryMessage(const SessionPtr& session, const std::string&) {
  // Only WebSocketIoError stops here; other exceptions pass through handleMessage() to its caller.
  try {
    session->close({CloseStatus::kNotAcceptable, "Binary messages not supported"});
  } catch (const WebSocketIoError&) {
    // the connection is going away anyway; its close callback reports it
  }
}

}  // namespace sondex::client::websocket
