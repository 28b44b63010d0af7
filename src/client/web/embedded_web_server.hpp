#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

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
  /// Far above what a client on the network needs to send a small request, short enough that
  /// connections left idle or dripping bytes are not held for long.
  static constexpr std::chrono::milliseconds kDefaultReadLimit = std::chrono::seconds(10);
  /// Open connections kept at most. The process shares its file descriptors with the probe
  /// rounds, so a crowd of connections must not take them all; past the limit the connection
  /// that has waited longest for a request is closed to make room for the new one.
  static constexpr std::size_t kDefaultMaxConnections = 256;
  /// A request body of the endpoint is a short text; larger bodies are answered 413.
  static constexpr std::size_t kDefaultMaxBodyBytes = 1 << 20;

  /// The address to listen on; the default stands for every IPv4 interface.
  std::string host = "0.0.0.0";
  /// `server.port`; 0 takes any free port (see `EmbeddedWebServer::port`).
  int port = kDefaultPort;
  /// How long `stop` lets running requests finish before it gives up on them.
  std::chrono::milliseconds shutdownGracePeriod = kDefaultShutdownGracePeriod;
  /// The longest a connection may take to send one request (head and body), and the longest it
  /// may stay idle between requests; then it is closed.
  std::chrono::milliseconds readLimit = kDefaultReadLimit;
  std::size_t maxConnections = kDefaultMaxConnections;
  std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
};

/// The application's embedded HTTP server: routes requests to the program's text operations and
/// writes the standard error answers (JSON with `timestamp`, `status`, `error`, `path`) for
/// anything else. One thread of its own serves every connection asynchronously, so a request is
/// answered at once however many other connections sit idle or send slowly; each connection has
/// a read limit. Routes are added before `start`, which and `stop` are called from the start-up
/// and stop sequences.
class EmbeddedWebServer {
 public:
  /// A text operation: the whole request body in, the response body out. Runs on the server's
  /// thread, so it must not block.
  using TextOperation = std::function<std::string(const std::string& body)>;

  explicit EmbeddedWebServer(WebServerSettings settings);
  /// Stops, as `stop` does.
  // stop() throws only when memory runs out or the thread cannot be joined; ending the process
  // then, as a throw out of a destructor does, is the answer.
  ~EmbeddedWebServer();  // NOLINT(bugprone-exception-escape)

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

  /// Closes the port and the idle connections at once, lets running requests finish for at
  /// most the grace period and returns; later calls do nothing. Requests still running after it
  /// are left to end on the server's thread, which keeps what it uses alive.
  void stop();

  class Core;

 private:
  WebServerSettings settings_;
  int port_;
  std::shared_ptr<Core> core_;
  std::thread thread_;
  std::future<void> threadDone_;
  bool started_ = false;
};

}  // namespace sondex::client::web
