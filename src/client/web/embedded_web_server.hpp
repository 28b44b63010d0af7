#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace sondex::client::web {

/// The web server could not start.
class WebServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Another socket holds the port; start-up reports it in its own words.
class PortInUseError : public WebServerError {
 public:
  explicit PortInUseError(int port);
  int port() const { return port_; }

 private:
  int port_;
};

struct WebServerSettings {
  static constexpr int kDefaultPort = 8525;
  static constexpr std::chrono::milliseconds kDefaultShutdownGracePeriod = std::chrono::seconds(30);

  /// The address to listen on; the default stands for every IPv4 interface.
  std::string host = "0.0.0.0";
  /// `server.port`; 0 takes any free port (see `EmbeddedWebServer::port`).
  int port = kDefaultPort;
  /// How long `stop` lets running requests finish before it gives up on them.
  std::chrono::milliseconds shutdownGracePeriod = kDefaultShutdownGracePeriod;
};

/// The application's embedded HTTP server: routes requests to the program's text operations and
/// writes the standard error answers (JSON with `timestamp`, `status`, `error`, `path`) for
/// anything else. Requests run on the server's own pool of request threads, any number at once;
/// routes are added before `start`, which and `stop` are called from the start-up and stop
/// sequences.
class EmbeddedWebServer {
 public:
  /// A text operation: the whole request body in, the response body out.
  using TextOperation = std::function<std::string(const std::string& body)>;

  explicit EmbeddedWebServer(WebServerSettings settings);
  /// Stops, as `stop` does.
  ~EmbeddedWebServer();

  EmbeddedWebServer(const EmbeddedWebServer&) = delete;
  EmbeddedWebServer& operator=(const EmbeddedWebServer&) = delete;

  /// Serves POST `path` with `operation`: a request without a body is answered 400, the other
  /// methods on `path` 405. Call before `start`.
  void mapPost(const std::string& path, TextOperation operation);

  /// Opens the port and serves from then on. Throws `PortInUseError` when another socket holds
  /// the port and `WebServerError` for any other failure to bind.
  void start();

  /// The bound port once started (the chosen one when the setting is 0), else the setting.
  int port() const { return port_; }

  /// Closes the port at once, lets running requests finish for at most the grace period and
  /// returns; later calls do nothing. Requests still running after it are left to end on their
  /// own threads, which keep what they use alive.
  void stop();

 private:
  WebServerSettings settings_;
  int port_;
  std::shared_ptr<httplib::Server> server_;
  std::thread listener_;
  std::future<void> listenerDone_;
  bool started_ = false;
};

}  // namespace sondex::client::web
