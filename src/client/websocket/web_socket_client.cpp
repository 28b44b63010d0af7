// The control channel's WebSocket client on Boost.Beast: the client checks the address and
// makes the TLS context; each attempt is a detail::Connection (web_socket_connection.*), which
// runs on two threads of its own, the io thread and the reader thread that makes the connection
// and calls the handler. The manager is started and stopped on the handler's threads and logs
// the attempt's outcome from the reader thread.

#include "client/websocket/web_socket_client.hpp"

#include <boost/asio/ssl.hpp>
#include <stdexcept>

#include "client/util/log/logger.hpp"
#include "client/websocket/trusted_roots.hpp"
#include "client/websocket/web_socket_connection.hpp"

namespace sondex::client::websocket {
namespace {

namespace ssl = boost::asio::ssl;

constexpr auto managerLog =
    util::namedLogger<"com.zov.sondex.client.websocket.WebSocketConnectionManager">;

}  // namespace

// --- WebSocketClient

WebSocketClient::WebSocketClient(WebSocketClientOptions options) : options_(options) {}

std::unique_ptr<WebSocketConnection> WebSocketClient::execute(WebSocketHandler& handler,
                                                              const WebSocketUri& uri,
                                                              Listener listener) {
  if (!uri.scheme || (*uri.scheme != "ws" && *uri.scheme != "wss")) {
    throw std::invalid_argument("Invalid scheme: " + uri.scheme.value_or("null"));
  }
  if (uri.host.empty()) throw std::invalid_argument("Invalid URI, no host: " + uri.text);
  std::shared_ptr<ssl::context> tls;
  if (*uri.scheme == "wss") {
    tls = std::make_shared<ssl::context>(ssl::context::tls_client);
    useTrustedRoots(tls->native_handle());
    tls->set_verify_mode(ssl::verify_peer);
  }
  auto connection =
      std::make_shared<detail::Connection>(options_, uri, tls, handler, std::move(listener));
  return std::make_unique<WebSocketConnection>(std::move(connection));
}

// --- WebSocketConnectionManager

WebSocketConnectionManager::WebSocketConnectionManager(std::shared_ptr<WebSocketClient> client,
                                                       WebSocketHandler& handler,
                                                       std::string_view uriText)
    : client_(std::move(client)), handler_(handler), uri_(WebSocketUri::parse(uriText)) {}

WebSocketConnectionManager::~WebSocketConnectionManager() {
  stop();
  std::unique_ptr<WebSocketConnection> connection;
  {
    std::lock_guard lock(mutex_);
    connection = std::move(connection_);
  }
  connection.reset();  // joins the attempt's threads
}

void WebSocketConnectionManager::setConnectFailureListener(
    std::function<void(std::exception_ptr)> listener) {
  failureListener_ = std::move(listener);
}

void WebSocketConnectionManager::start() {
  std::lock_guard lock(mutex_);
  if (running_) return;
  managerLog().info("Connecting to WebSocket at {}", uri_.text);
  WebSocketClient::Listener listener;
  listener.onOpen = [] { managerLog().info("Successfully connected"); };
  listener.onFailure = [this](const std::exception_ptr& error) {
    managerLog().error(error, "Failed to connect");
    if (failureListener_) failureListener_(error);
  };
  connection_ = client_->execute(handler_, uri_, std::move(listener));
  running_ = true;
}

void WebSocketConnectionManager::stop() {
  std::lock_guard lock(mutex_);
  if (!running_) return;
  try {
    connection_->stop();
  } catch (...) {
    managerLog().error(std::current_exception(), "Failed to stop WebSocket connection");
  }
  running_ = false;
}

}  // namespace sondex::client::websocket
