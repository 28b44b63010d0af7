// One WebSocket connection attempt of the control channel and its session.
//
// Each connection attempt has two threads. The io thread runs the attempt's io_context and is
// the only thread that touches the Beast stream. The reader thread makes the connection step by
// step (each step posted to the io thread and awaited, each with its own time limit), calls the
// open callback, and then reads one whole message at a time and hands it to the handler before
// it asks for the next one; so a slow callback holds back further frames of its connection,
// close frames included. Sends from any thread are posted to the io thread and awaited with the
// send limit. The close callback runs once: on the thread that closed the session, or on the
// reader thread when the peer closed or the connection dropped.

#include "client/websocket/web_socket_connection.hpp"

#include <fmt/format.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <future>

#include "client/util/log/logger.hpp"
#include "client/util/thread_name.hpp"

namespace sondex::client::websocket {
namespace detail {
namespace {

constexpr auto clientLog = util::namedLogger<"com.zov.sondex.client.websocket.WebSocketClient">;

// UTF-16 code units of valid UTF-8 text (Beast has checked text frames): one per character,
// two for a character beyond U+FFFF.
std::size_t utf16Units(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  return units;
}

// The client's write buffer: outgoing frames are masked into it, so a message up to this size
// is written in one piece. Reports of 100 HTTP requests are some 23 KB.
constexpr std::size_t kWriteBufferBytes = std::size_t{64} * 1024;

bool isDrop(const error_code& ec) {
  return ec == beast::http::error::end_of_stream || ec == asio::error::eof ||
         ec == ssl::error::stream_truncated;
}

}  // namespace

Connection::Connection(const WebSocketClientOptions& options, WebSocketUri uri,
                       std::shared_ptr<ssl::context> tls, WebSocketHandler& handler,
                       WebSocketClient::Listener listener)
    : options_(options),
      uri_(std::move(uri)),
      tlsContext_(std::move(tls)),
      handler_(handler),
      listener_(std::move(listener)),
      id_(boost::uuids::to_string(boost::uuids::random_generator()())),
      work_(asio::make_work_guard(ioc_)),
      resolver_(ioc_),
      timer_(ioc_) {
  if (tlsContext_) {
    tls_.emplace(ioc_, *tlsContext_);
  } else {
    plain_.emplace(ioc_);
  }
}

// --- the io thread's side of every operation

template <class F>
void Connection::withStream(F&& f) {
  if (tls_) {
    f(*tls_);
  } else {
    f(*plain_);
  }
}

template <class Start>
std::optional<error_code> Connection::await(Start start,
                                            std::optional<std::chrono::milliseconds> limit) {
  auto promise = std::make_shared<std::promise<error_code>>();
  auto future = promise->get_future();
  {
    std::lock_guard lock(stateMutex_);
    if (ioStopped_) return asio::error::operation_aborted;
    auto self = shared_from_this();
    asio::post(ioc_, [this, self, start = std::move(start), promise]() mutable {
      withStream([&](auto& stream) {
        start(stream, [promise](error_code ec) { promise->set_value(ec); });
      });
    });
  }
  if (limit && future.wait_for(*limit) == std::future_status::timeout) return std::nullopt;
  return future.get();
}

void Connection::runIo() {
  for (;;) {
    try {
      ioc_.run();
      return;
    } catch (...) {
      clientLog().error(std::current_exception(), "WebSocket I/O failed for {}", toString());
    }
  }
}

void Connection::shutdownIo() {
  {
    std::lock_guard lock(stateMutex_);
    if (ioStopped_) return;
    ioStopped_ = true;
    state_ = State::kClosed;
  }
  asio::post(ioc_, [this] {
    // A declined upgrade leaves the stream's handshake timer armed, which would keep the io
    // thread, and so the end of the attempt, waiting for a whole step.
    withStream([](auto& stream) {
      stream.set_option(beast_ws::stream_base::timeout{beast_ws::stream_base::none(),
                                                       beast_ws::stream_base::none(), false});
    });
    closeSocket();
    resolver_.cancel();
    timer_.cancel();
    work_.reset();
  });
}

// Pending reads and writes are cancelled before the close: Wine's closesocket leaves an
// overlapped write into a full send buffer pending (its handler, and so the end of the session,
// never comes), where a cancel ends it.
void Connection::closeSocket() {
  withStream([](auto& stream) {
    error_code ignored;
    auto& socket = beast::get_lowest_layer(stream).socket();
    socket.cancel(ignored);
    socket.close(ignored);
  });
}

void Connection::postAbort() {
  if (ioStopped_) return;  // caller holds stateMutex_
  asio::post(ioc_, [this, self = shared_from_this()] {
    resolver_.cancel();
    timer_.cancel();
    closeSocket();
  });
}

void Connection::abortSocket() {
  std::lock_guard lock(stateMutex_);
  postAbort();
}

// --- session and owner side (any thread but the attempt's own two)

bool Connection::isOpen() const {
  std::lock_guard lock(stateMutex_);
  return state_ == State::kOpen || state_ == State::kClosing;
}

template <class Start>
void Connection::send(std::string_view what, Start start) {
  std::lock_guard sendLock(sendMutex_);
  {
    std::lock_guard lock(stateMutex_);
    if (state_ != State::kOpen) {
      throw WebSocketIoError(fmt::format("The WebSocket session [{}] has been closed", id_));
    }
  }
  if (writeBroken_) {
    throw WebSocketIoError(fmt::format("The WebSocket session [{}] is broken", id_));
  }
  auto ec = await(std::move(start), options_.sendTimeout);
  if (!ec) {
    writeBroken_ = true;
    abortSocket();
    throw WebSocketIoError(
        fmt::format("Sending a {} timed out after {} ms", what, options_.sendTimeout.count()));
  }
  if (*ec) {
    throw WebSocketIoError(fmt::format("Sending a {} failed: {}", what, ec->message()));
  }
}

void Connection::sendMessage(std::string_view text) {
  auto payload = std::make_shared<std::string>(text);
  send("text message", [payload](auto& stream, auto done) {
    stream.text(true);
    stream.async_write(asio::buffer(*payload),
                       [payload, done](error_code ec, std::size_t) { done(ec); });
  });
}

void Connection::sendPing() {
  send("ping", [](auto& stream, auto done) { stream.async_ping({}, done); });
}

void Connection::close(const CloseStatus& status) {
  {
    std::lock_guard lock(stateMutex_);
    if (state_ != State::kOpen) return;
    state_ = State::kClosing;
  }
  std::string reason = status.reason.value_or("");
  if (reason.size() > 123) reason.resize(123);  // the most a close frame carries
  beast_ws::close_reason cr;
  cr.code = status.code;
  cr.reason = reason;
  closeHandshake(cr, options_.connectStepTimeout + std::chrono::seconds(1));
  {
    std::lock_guard lock(stateMutex_);
    state_ = State::kClosed;
  }
  finish(status);
}

// Sends `reason` and waits for the peer's close frame; the socket is dropped when that fails
// or `limit` runs out.
void Connection::closeHandshake(const beast_ws::close_reason& reason,
                                std::chrono::milliseconds limit) {
  auto ec = await([reason](auto& stream, auto done) { stream.async_close(reason, done); }, limit);
  if (!ec || *ec) abortSocket();
}

std::string Connection::toString() const {
  return fmt::format("WebSocketSession[id={}, uri={}]", id_, uri_.text);
}

void Connection::stop() {
  {
    std::unique_lock lock(stateMutex_);
    if (state_ == State::kConnecting) {
      stopRequested_ = true;
      if (!connected_.wait_for(lock, options_.connectStepTimeout,
                               [this] { return state_ != State::kConnecting; })) {
        postAbort();
      }
      return;
    }
  }
  close({CloseStatus::kNormal, std::nullopt});
}

// --- the reader thread

void Connection::runReader() {
  try {
    if (connectAll()) readLoop();
  } catch (...) {
    clientLog().error(std::current_exception(), "WebSocket reader failed for {}", toString());
    abortSocket();
  }
}

// Each step of making the connection, each within connectStepTimeout. False when stopped.
bool Connection::connectAll() {
  try {
    connectSteps();
  } catch (...) {
    failConnecting(std::current_exception());
    return false;
  }
  if (!enterOpen()) return false;
  auto self = shared_from_this();
  guarded([&] { handler_.afterConnectionEstablished(self); });
  if (listener_.onOpen) listener_.onOpen();
  return true;
}

// A failed step ends the attempt; only an attempt nobody stopped reports it.
void Connection::failConnecting(std::exception_ptr error) {
  bool stopped;
  {
    std::lock_guard lock(stateMutex_);
    stopped = stopRequested_;
    state_ = State::kClosed;
  }
  connected_.notify_all();
  if (!stopped && listener_.onFailure) listener_.onFailure(std::move(error));
}

// The connection is made: opens the session, or, when stop() came meanwhile, closes it
// normally and returns false.
bool Connection::enterOpen() {
  {
    std::unique_lock lock(stateMutex_);
    if (stopRequested_) {
      lock.unlock();
      closeHandshake(beast_ws::close_reason(CloseStatus::kNormal), options_.connectStepTimeout);
      lock.lock();
      state_ = State::kClosed;
      lock.unlock();
      connected_.notify_all();
      return false;
    }
    state_ = State::kOpen;
  }
  connected_.notify_all();
  return true;
}

void Connection::connectSteps() {
  connectTcp(resolve());
  if (tls_) handshakeTls();
  upgrade();
}

[[noreturn]] void Connection::fail(std::string_view step, const error_code& ec) {
  std::string why = ec == beast::error::timeout ? "timed out" : ec.message();
  throw WebSocketIoError(fmt::format("{} to {} failed: {}", step, uri_.hostHeader(), why));
}

tcp::resolver::results_type Connection::resolve() {
  const auto step = options_.connectStepTimeout;
  tcp::resolver::results_type endpoints;
  auto ec = await([this, &endpoints, step](auto&, auto done) {
    // Both handlers run on the io thread, so the flag needs no lock.
    auto timedOut = std::make_shared<bool>(false);
    timer_.expires_after(step);
    timer_.async_wait([this, timedOut](error_code e) {
      if (!e) {
        *timedOut = true;
        resolver_.cancel();
      }
    });
    resolver_.async_resolve(
        uri_.host, uri_.port,
        [this, &endpoints, timedOut, done](error_code e, tcp::resolver::results_type r) {
          timer_.cancel();
          endpoints = std::move(r);
          done(*timedOut ? error_code(beast::error::timeout) : e);
        });
  });
  if (*ec) fail("Name lookup", *ec);
  return endpoints;
}

void Connection::connectTcp(const tcp::resolver::results_type& endpoints) {
  const auto step = options_.connectStepTimeout;
  auto ec = await([&endpoints, step](auto& stream, auto done) {
    auto& lowest = beast::get_lowest_layer(stream);
    lowest.expires_after(step);
    lowest.async_connect(endpoints, [&lowest, done](error_code e, const tcp::endpoint&) {
      // Without it a frame written while the previous one is unacknowledged waits for the
      // peer's delayed ACK (some 40 ms) under Nagle's algorithm.
      if (!e) lowest.socket().set_option(tcp::no_delay(true), e);
      done(e);
    });
  });
  if (*ec) fail("TCP connection", *ec);
}

void Connection::handshakeTls() {
  const auto step = options_.connectStepTimeout;
  auto ec = await([this, step](auto&, auto done) {
    auto& tlsLayer = tls_->next_layer();
    error_code notAddress;
    asio::ip::make_address(uri_.host, notAddress);
    if (notAddress) SSL_set_tlsext_host_name(tlsLayer.native_handle(), uri_.host.c_str());
    tlsLayer.set_verify_callback(ssl::host_name_verification(uri_.host));
    beast::get_lowest_layer(*tls_).expires_after(step);
    tlsLayer.async_handshake(ssl::stream_base::client, done);
  });
  if (*ec) fail("TLS handshake", *ec);
}

void Connection::upgrade() {
  const auto step = options_.connectStepTimeout;
  auto ec = await([this, step](auto& stream, auto done) {
    beast::get_lowest_layer(stream).expires_never();
    beast_ws::stream_base::timeout limits{};
    limits.handshake_timeout = step;
    limits.idle_timeout = beast_ws::stream_base::none();
    limits.keep_alive_pings = false;
    stream.set_option(limits);
    stream.set_option(beast_ws::stream_base::decorator(
        [](beast_ws::request_type& request) { request.erase(beast::http::field::user_agent); }));
    // Bytes are never fewer than UTF-16 units, and at most three per unit.
    stream.read_message_max(3 * options_.maxTextMessageUnits);
    // A message goes out as one frame, masked in chunks of the write buffer, each chunk one
    // write: a report of usual size takes a single write.
    stream.auto_fragment(false);
    stream.write_buffer_bytes(kWriteBufferBytes);
    stream.async_handshake(uri_.hostHeader(), uri_.target, done);
  });
  if (*ec) fail("WebSocket upgrade", *ec);
}

Connection::ReadResult Connection::readOne() {
  ReadResult result;
  auto ec = await([this, &result](auto& stream, auto done) {
    stream.async_read(buffer_, [this, &stream, &result, done](error_code e, std::size_t) {
      result.binary = !stream.got_text();
      result.payload = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      result.closeReason = stream.reason();
      done(e);
    });
  });
  result.ec = *ec;
  return result;
}

void Connection::readLoop() {
  auto self = shared_from_this();
  for (;;) {
    {
      std::lock_guard lock(stateMutex_);
      if (state_ == State::kClosed) return;
    }
    ReadResult r = readOne();
    if (r.ec) {
      endOfReading(r);
      return;
    }
    if (r.binary) {
      guarded([&] { handler_.handleMessage(self, {WebSocketMessage::Kind::kBinary, r.payload}); });
      continue;
    }
    std::size_t units = utf16Units(r.payload);
    if (units > options_.maxTextMessageUnits) {
      close({CloseStatus::kTooBigToProcess,
             fmt::format("Text message of {} characters exceeds the limit of {}", units,
                         options_.maxTextMessageUnits)});
      continue;
    }
    guarded([&] { handler_.handleMessage(self, {WebSocketMessage::Kind::kText, r.payload}); });
  }
}

void Connection::endOfReading(const ReadResult& r) {
  {
    std::lock_guard lock(stateMutex_);
    if (state_ != State::kOpen) return;  // close() was called: its thread reports the close
    state_ = State::kClosed;
  }
  CloseStatus status;
  if (r.ec == beast_ws::error::closed) {
    status.code = r.closeReason.code == beast_ws::close_code::none
                      ? CloseStatus::kNormal
                      : static_cast<std::uint16_t>(r.closeReason.code);
    if (!r.closeReason.reason.empty())
      status.reason = std::string(r.closeReason.reason.data(), r.closeReason.reason.size());
  } else if (r.ec == beast_ws::error::message_too_big) {
    status = {CloseStatus::kTooBigToProcess,
              fmt::format("Text message exceeds the limit of {} characters",
                          options_.maxTextMessageUnits)};
  } else if (isDrop(r.ec)) {
    status = {CloseStatus::kNoCloseFrame, std::nullopt};
  } else {
    auto error = std::make_exception_ptr(WebSocketIoError(r.ec.message()));
    auto self = shared_from_this();
    guarded([&] { handler_.handleTransportError(self, error); });
    status = {CloseStatus::kNoCloseFrame, r.ec.message()};
  }
  abortSocket();
  finish(status);
}

// --- callbacks (the thread that caused them)

template <class F>
void Connection::guarded(F&& callback) {
  try {
    callback();
  } catch (...) {
    clientLog().error(std::current_exception(), "Closing session due to exception for {}",
                      toString());
    if (isOpen()) {
      try {
        close({CloseStatus::kServerError, std::nullopt});
      } catch (...) {
        // the close callback still runs; nothing more to do here
      }
    }
  }
}

void Connection::finish(const CloseStatus& status) {
  if (finished_.exchange(true)) return;
  try {
    handler_.afterConnectionClosed(shared_from_this(), status);
  } catch (...) {
    clientLog().warn(std::current_exception(), "Unhandled exception after connection closed for {}",
                     toString());
  }
}

}  // namespace detail

// --- WebSocketConnection: the owner of an attempt's two threads

WebSocketConnection::WebSocketConnection(std::shared_ptr<detail::Connection> connection)
    : connection_(std::move(connection)) {
  // Threads named after the attempt, so log lines of one connection can be told apart.
  static std::atomic<int> attempts{0};
  int attempt = ++attempts;
  io_ = std::thread([c = connection_, attempt] {
    util::setCurrentThreadName("ws-io-" + std::to_string(attempt));
    c->runIo();
  });
  reader_ = std::thread([c = connection_, attempt] {
    util::setCurrentThreadName("ws-client-" + std::to_string(attempt));
    c->runReader();
    c->shutdownIo();
  });
}

WebSocketConnection::~WebSocketConnection() {  // NOLINT(bugprone-exception-escape): see .hpp
  stop();
  reader_.join();  // the reader thread has ended the io thread's work on its way out
  io_.join();
}

void WebSocketConnection::stop() { connection_->stop(); }

}  // namespace sondex::client::websocket
