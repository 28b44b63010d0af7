#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sondex::client::websocket {

/// A close code with its optional reason text.
struct CloseStatus {
  static constexpr std::uint16_t kNormal = 1000;
  static constexpr std::uint16_t kGoingAway = 1001;
  static constexpr std::uint16_t kNotAcceptable = 1003;
  static constexpr std::uint16_t kNoCloseFrame = 1006;
  static constexpr std::uint16_t kTooBigToProcess = 1009;
  static constexpr std::uint16_t kServerError = 1011;

  std::uint16_t code = kNormal;
  std::optional<std::string> reason;

  bool operator==(const CloseStatus&) const = default;
};

/// An I/O failure of a session: a frame that could not be written (closed session, broken
/// connection, send time limit) or a connection attempt that failed.
class WebSocketIoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One WebSocket connection as its handler sees it. All operations may be called from any
/// thread; the sends block until the frame is written or the send limit is over.
class WebSocketSession {
 public:
  virtual ~WebSocketSession() = default;

  /// Random UUID text, made when the connection attempt starts.
  virtual const std::string& getId() const = 0;
  /// True from the opening handshake until the connection has closed (also while closing).
  virtual bool isOpen() const = 0;
  /// Sends one whole text message; throws WebSocketIoError.
  virtual void sendMessage(std::string_view text) = 0;
  /// Sends a ping frame with an empty payload; throws WebSocketIoError.
  virtual void sendPing() = 0;
  /// Starts the closing handshake with `status` and returns once the connection is closed; the
  /// handler's close callback runs on this thread. Does nothing unless the session is open and
  /// not yet closing.
  virtual void close(const CloseStatus& status) = 0;
  /// "WebSocketSession[id=..., uri=...]".
  virtual std::string toString() const = 0;
};

}  // namespace sondex::client::websocket
