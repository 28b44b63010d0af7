#pragma once
// Private to the WebSocket client: included only by web_socket_client.cpp and
// web_socket_connection.cpp.

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "client/websocket/web_socket_client.hpp"
#include "client/websocket/web_socket_handler.hpp"
#include "client/websocket/web_socket_session.hpp"
#include "client/websocket/web_socket_uri.hpp"

namespace sondex::client::websocket::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace beast_ws = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

/// One connection attempt and its session. Shared by the handle, its two threads and whoever
/// keeps the session; state_, stopRequested_ and ioStopped_ are guarded by stateMutex_, the
/// stream is touched only on the io thread. runIo runs on the io thread; runReader (the
/// connection steps, the open callback and every read with its handler call) and then
/// shutdownIo on the reader thread; stop on the owner's thread; the session's methods on any
/// thread but the io thread.
class Connection final : public WebSocketSession, public std::enable_shared_from_this<Connection> {
 public:
  Connection(const WebSocketClientOptions& options, WebSocketUri uri,
             std::shared_ptr<ssl::context> tls, WebSocketHandler& handler,
             WebSocketClient::Listener listener);

  // --- WebSocketSession
  const std::string& getId() const override { return id_; }
  bool isOpen() const override;
  void sendMessage(std::string_view text) override;
  void sendPing() override;
  void close(const CloseStatus& status) override;
  std::string toString() const override;

  // --- owner side
  /// An attempt still connecting is given one step's time to finish, so that a connection the
  /// server already accepted is closed normally rather than dropped; no callback runs for it.
  void stop();
  /// The io thread's body: runs the io_context until shutdownIo lets it end.
  void runIo();
  /// The reader thread's body: makes the connection, then reads until it ends.
  void runReader();
  /// Ends the io thread once the reader thread is done: no new operation after this.
  void shutdownIo();

 private:
  using PlainStream = beast_ws::stream<beast::tcp_stream>;
  using TlsStream = beast_ws::stream<ssl::stream<beast::tcp_stream>>;

  enum class State { kConnecting, kOpen, kClosing, kClosed };

  struct ReadResult {
    error_code ec;
    bool binary = false;
    std::string payload;
    beast_ws::close_reason closeReason;
  };

  // On the io thread: calls `f` with whichever stream this attempt uses.
  template <class F>
  void withStream(F&& f);
  // Posts `start(stream, done)` to the io thread and waits for `done`; nullopt when `limit`
  // ran out first.
  template <class Start>
  std::optional<error_code> await(Start start,
                                  std::optional<std::chrono::milliseconds> limit = std::nullopt);

  // --- write side (any thread but the io thread)
  template <class Start>
  void send(std::string_view what, Start start);
  void closeHandshake(const beast_ws::close_reason& reason, std::chrono::milliseconds limit);
  void closeSocket();  // on the io thread
  void postAbort();    // caller holds stateMutex_
  void abortSocket();

  // --- connecting (reader thread)
  bool connectAll();
  void connectSteps();
  tcp::resolver::results_type resolve();
  void connectTcp(const tcp::resolver::results_type& endpoints);
  void handshakeTls();
  void upgrade();
  void failConnecting(std::exception_ptr error);
  bool enterOpen();
  [[noreturn]] void fail(std::string_view step, const error_code& ec);

  // --- reading (reader thread)
  ReadResult readOne();
  void readLoop();
  void endOfReading(const ReadResult& r);

  // --- callbacks
  template <class F>
  void guarded(F&& callback);
  void finish(const CloseStatus& status);

  const WebSocketClientOptions options_;
  const WebSocketUri uri_;
  const std::shared_ptr<ssl::context> tlsContext_;
  WebSocketHandler& handler_;
  const WebSocketClient::Listener listener_;
  const std::string id_;

  asio::io_context ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;  // only on the io thread
  tcp::resolver resolver_;                                           // only on the io thread
  asio::steady_timer timer_;                                         // only on the io thread
  std::optional<PlainStream> plain_;                                 // only on the io thread
  std::optional<TlsStream> tls_;                                     // only on the io thread
  beast::flat_buffer buffer_;                                        // only on the io thread

  mutable std::mutex stateMutex_;
  State state_ = State::kConnecting;   // guarded by stateMutex_
  bool stopRequested_ = false;         // guarded by stateMutex_
  std::condition_variable connected_;  // state_ left kConnecting
  bool ioStopped_ = false;             // guarded by stateMutex_

  std::mutex sendMutex_;      // one frame in flight at a time
  bool writeBroken_ = false;  // guarded by sendMutex_
  std::atomic<bool> finished_{false};
};

}  // namespace sondex::client::websocket::detail
