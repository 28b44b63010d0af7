#pragma once

namespace sondex::client::configuration {

/// Marks that the wiring binds the `websocket.client` settings onto WebSocketClientProperties;
/// it holds nothing and does nothing itself.
class ClientWebSocketConfiguration {};

}  // namespace sondex::client::configuration
