#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sondex::fakes {

using namespace std::chrono_literals;

/// What a fake connection saw of the agent's close.
struct FakeClose {
  std::uint16_t code = 0;  // 0: the connection ended without a close frame
  std::string reason;
};

/// One accepted WebSocket connection of FakeControlServer. The test thread scripts it; frames
/// are read on the server's io thread and queued.
class FakeControlConnection {
 public:
  class Impl;
  explicit FakeControlConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

  /// Path and query of the upgrade request.
  std::string target() const;
  /// A header of the upgrade request, empty when missing.
  std::string header(const std::string& name) const;
  /// The TLS server name the agent asked for (SNI), empty without one.
  std::string serverName() const;

  /// The next text message the agent sent, or nullopt after `timeout`.
  std::optional<std::string> nextText(std::chrono::milliseconds timeout = 5s);
  /// Payload sizes of the pings received so far; waits until there are at least `count`.
  std::vector<std::size_t> waitForPings(std::size_t count, std::chrono::milliseconds timeout = 5s);

  void sendText(const std::string& text);
  void sendBinary(const std::string& data);
  /// Sends a close frame with `code` and `reason`, or one without status when code is 0.
  void close(std::uint16_t code, const std::string& reason = "");
  /// Reads nothing after the message under way, so the agent's writes back up in the socket
  /// buffers.
  void stopReading();
  /// Ends the TCP connection without a close frame.
  void drop();
  /// Resets the TCP connection (RST) without a close frame.
  void reset();
  /// The agent's close once the connection has ended, or nullopt after `timeout`.
  std::optional<FakeClose> waitClosed(std::chrono::milliseconds timeout = 5s);

 private:
  std::shared_ptr<Impl> impl_;
};

/// A control server on 127.0.0.1 for the agent's WebSocket client, plain or with TLS. Accepts
/// every connection; the test takes them one by one with waitForConnection.
class FakeControlServer {
 public:
  struct Tls {
    std::string certificateFile;  // PEM chain
    std::string keyFile;          // PEM key
  };

  /// Listens on `address`:`port` (0: any free port); `address` must be a loopback address.
  explicit FakeControlServer(std::optional<Tls> tls = std::nullopt, std::uint16_t port = 0,
                             const std::string& address = "127.0.0.1");
  ~FakeControlServer();
  FakeControlServer(const FakeControlServer&) = delete;
  FakeControlServer& operator=(const FakeControlServer&) = delete;

  std::uint16_t port() const;
  /// "ws://address:port/ws/" (or "wss://...").
  std::string baseUri() const;
  /// The next connection whose upgrade has completed.
  std::optional<FakeControlConnection> waitForConnection(std::chrono::milliseconds timeout = 5s);
  /// Connections upgraded so far.
  std::size_t connectionCount() const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

/// A loopback port on which nothing listens (bound once, then released).
std::uint16_t unusedLoopbackPort();

}  // namespace sondex::fakes
