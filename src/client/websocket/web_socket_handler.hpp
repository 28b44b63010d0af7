#pragma once

#include <exception>
#include <memory>
#include <string>

#include "client/websocket/web_socket_session.hpp"

namespace sondex::client::websocket {

/// One whole incoming message.
struct WebSocketMessage {
  enum class Kind { kText, kBinary };
  Kind kind = Kind::kText;
  std::string payload;
};

using SessionPtr = std::shared_ptr<WebSocketSession>;

/// The events of one connection, as the WebSocket client delivers them: the open callback on
/// the thread that made the connection, the others on the connection's reading thread (the
/// close callback on the thread that closed the session when the agent closes it).
class WebSocketHandler {
 public:
  virtual ~WebSocketHandler() = default;

  virtual void afterConnectionEstablished(const SessionPtr& session) = 0;
  virtual void handleMessage(const SessionPtr& session, const WebSocketMessage& message) = 0;
  virtual void handleTransportError(const SessionPtr& session, const std::exception_ptr& error) = 0;
  virtual void afterConnectionClosed(const SessionPtr& session, const CloseStatus& status) = 0;
};

/// A handler for text messages: a binary message closes the connection with 1003. Threads as
/// WebSocketHandler.
class TextWebSocketHandler : public WebSocketHandler {
 public:
  void afterConnectionEstablished(const SessionPtr&) override {}
  void handleMessage(const SessionPtr& session, const WebSocketMessage& message) override;
  void handleTransportError(const SessionPtr&, const std::exception_ptr&) override {}
  void afterConnectionClosed(const SessionPtr&, const CloseStatus&) override {}

 protected:
  virtual void handleTextMessage(const SessionPtr&, const std::string&) {}
  virtual void handleBinaryMessage(const SessionPtr& session, const std::string& payload);
};

}  // namespace sondex::client::websocket
