#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "client/websocket/web_socket_handler.hpp"
#include "client/websocket/web_socket_uri.hpp"

namespace sondex::client::websocket {

struct WebSocketClientOptions {
  /// Limit of each step of making a connection: name lookup, TCP connect, TLS handshake and
  /// the upgrade request with its answer (and of the closing handshake).
  std::chrono::milliseconds connectStepTimeout{5000};
  /// Limit of one blocking send; a send that runs out breaks the connection.
  std::chrono::milliseconds sendTimeout{20000};
  /// Longest incoming text message in UTF-16 code units; a longer one closes with 1009.
  std::size_t maxTextMessageUnits = 8192;
};

namespace detail {
class Connection;
}

/// One connection attempt and, once it opens, the connection: owns the attempt's two threads
/// (the io thread that drives the socket, and the connecting/reading thread that calls the
/// handler) and joins them when destroyed. Methods may be called from any thread except the
/// connection's own.
class WebSocketConnection {
 public:
  explicit WebSocketConnection(std::shared_ptr<detail::Connection> connection);
  // stop() and the joins throw only when memory runs out or a thread cannot be joined; ending
  // the process then, as a throw out of a destructor does, is the answer.
  ~WebSocketConnection();  // NOLINT(bugprone-exception-escape)
  WebSocketConnection(const WebSocketConnection&) = delete;
  WebSocketConnection& operator=(const WebSocketConnection&) = delete;

  /// An open session is closed with 1000 (its close callback runs on this thread); an attempt
  /// still connecting is abandoned without callbacks.
  void stop();

 private:
  std::shared_ptr<detail::Connection> connection_;
  std::thread io_;
  std::thread reader_;
};

/// Opens "ws" and "wss" connections with a plain opening handshake (no subprotocol, no
/// extension, no extra header), TLS checked against the system's trusted roots (honouring
/// SSL_CERT_FILE and SSL_CERT_DIR, read at each attempt) with host-name verification and SNI.
/// Holds only its options: any thread may use it.
class WebSocketClient {
 public:
  /// Outcome of one attempt, called on the attempt's connecting thread; a stopped attempt
  /// calls neither.
  struct Listener {
    std::function<void()> onOpen;
    std::function<void(std::exception_ptr)> onFailure;
  };

  explicit WebSocketClient(WebSocketClientOptions options = {});

  /// Starts one connection attempt in the background and returns at once. Throws
  /// std::invalid_argument ("Invalid scheme: x") for a scheme other than "ws" or "wss" and for
  /// an address without a host.
  std::unique_ptr<WebSocketConnection> execute(WebSocketHandler& handler, const WebSocketUri& uri,
                                               Listener listener);

 private:
  WebSocketClientOptions options_;
};

/// Runs one connection attempt of `client` for `handler` and logs its outcome ("Connecting to
/// WebSocket at ", "Successfully connected", "Failed to connect"). Started and stopped by the
/// handler's threads; the outcome lines come from the attempt's connecting thread.
class WebSocketConnectionManager {
 public:
  WebSocketConnectionManager(std::shared_ptr<WebSocketClient> client, WebSocketHandler& handler,
                             std::string_view uriText);
  /// Stops and waits for the attempt's threads.
  ~WebSocketConnectionManager();

  /// Called after "Failed to connect" on the attempt's connecting thread.
  void setConnectFailureListener(std::function<void(std::exception_ptr)> listener);

  /// Starts the attempt in the background; throws what the client refuses at once.
  void start();
  /// Closes an open session with 1000 and abandons an attempt under way; a failure inside is
  /// logged as "Failed to stop WebSocket connection", never thrown.
  void stop();

 private:
  std::shared_ptr<WebSocketClient> client_;
  WebSocketHandler& handler_;
  WebSocketUri uri_;
  std::function<void(std::exception_ptr)> failureListener_;  // set before start
  std::mutex mutex_;
  bool running_ = false;                             // guarded by mutex_
  std::unique_ptr<WebSocketConnection> connection_;  // guarded by mutex_
};

}  // namespace sondex::client::websocket
