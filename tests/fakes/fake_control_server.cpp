#include "fakes/fake_control_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

namespace sondex::fakes {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
namespace beast_ws = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

/// Everything runs on the server's io thread except the waits, which take mutex_.
class FakeControlConnection::Impl : public std::enable_shared_from_this<Impl> {
 public:
  using Plain = beast_ws::stream<beast::tcp_stream>;
  using Secure = beast_ws::stream<ssl::stream<beast::tcp_stream>>;

  // A null `tls` selects the plain stream. The variant is filled once here and never changed, so
  // handlers may keep references to the stream inside it.
  Impl(std::shared_ptr<asio::io_context> ioc, tcp::socket socket, ssl::context* tls,
       std::function<void(std::shared_ptr<Impl>)> ready)
      : ioc_(std::move(ioc)), ready_(std::move(ready)) {
    if (tls) {
      stream_.emplace<Secure>(std::move(socket), *tls);
    } else {
      stream_.emplace<Plain>(std::move(socket));
    }
  }

  // On the io thread: ends every operation of this connection.
  void abort() {
    // Closing the lowest socket makes pending operations complete with an error; their handlers
    // then return and release their shared pointers.
    visit([](auto& s) {
      error_code ignored;
      beast::get_lowest_layer(s).socket().close(ignored);
    });
  }

  // Calls `f` with whichever stream is in use, so callers write one generic lambda for both kinds.
  // The empty alternative is skipped at compile time, since `f` would not compile for it.
  template <class F>
  void visit(F&& f) {
    std::visit(
        [&](auto& s) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) f(s);
        },
        stream_);
  }

  // Separate from the constructor because shared_from_this() needs an owning shared_ptr to exist
  // already. From here on, each pending handler holds `self`, which keeps the connection alive
  // between operations. A failure before the upgrade ends the chain, and the test never gets to
  // see that connection.
  void start() {
    auto self = shared_from_this();
    if (auto* secure = std::get_if<Secure>(&stream_)) {
      secure->next_layer().async_handshake(ssl::stream_base::server, [this, self](error_code ec) {
        if (ec) return;
        // The name is known only once the handshake has read the client's hello; the pointer is
        // null when the client sent no SNI.
        const char* name = SSL_get_servername(
            std::get<Secure>(stream_).next_layer().native_handle(), TLSEXT_NAMETYPE_host_name);
        std::lock_guard lock(mutex_);
        serverName_ = name ? name : "";
        readRequest();
      });
    } else {
      readRequest();
    }
  }

  // Reads the upgrade request itself, from the layer below the WebSocket stream, rather than
  // letting the accept do it. That keeps the target and headers in request_ for the test to
  // inspect.
  void readRequest() {
    visit([this](auto& s) {
      http::async_read(s.next_layer(), buffer_, request_,
                       [this, self = shared_from_this()](error_code ec, std::size_t) {
                         if (ec) return;
                         accept();
                       });
    });
  }

  void accept() {
    visit([this](auto& s) {
      s.control_callback([this](beast_ws::frame_type kind, beast::string_view payload) {
        if (kind != beast_ws::frame_type::ping) return;
        std::lock_guard lock(mutex_);
        pings_.push_back(payload.size());
        changed_.notify_all();
      });
      s.async_accept(request_, [this, self = shared_from_this()](error_code ec) {
        if (ec) return;
        ready_(shared_from_this());
        read();
      });
    });
  }

  void read() {
    visit([this](auto& s) {
      s.async_read(buffer_, [this, &s, self = shared_from_this()](error_code ec, std::size_t) {
        std::lock_guard lock(mutex_);
        if (ec) {
          FakeClose close;
          if (ec == beast_ws::error::closed) {
            close.code = s.reason().code;
            close.reason = std::string(s.reason().reason.data(), s.reason().reason.size());
          }
          closed_ = close;
          changed_.notify_all();
          return;
        }
        if (s.got_text()) texts_.push_back(beast::buffers_to_string(buffer_.data()));
        buffer_.consume(buffer_.size());
        changed_.notify_all();
        if (!readingStopped_) read();
      });
    });
  }

  // One scripted step. `payload` holds the message or, for kClose, the close reason; `code`
  // matters for kClose only.
  struct Frame {
    enum Kind { kText, kBinary, kClose, kDrop, kReset } kind;
    std::string payload;
    std::uint16_t code = 0;
  };

  void stopReading() {
    visit([this](auto& s) {
      asio::post(s.get_executor(), [this, self = shared_from_this()] { readingStopped_ = true; });
    });
  }

  // Called on the test thread. Posting to the stream's executor means frames_ is touched on the io
  // thread only and needs no lock.
  void enqueue(Frame frame) {
    visit([this, frame = std::move(frame)](auto& s) {
      asio::post(s.get_executor(), [this, frame, self = shared_from_this()] {
        frames_.push_back(frame);
        // A size of 1 means that no write was running. With three quick sends, the first starts
        // the writer and the other two wait for its completion handler, because Beast allows just
        // one outstanding write per stream.
        if (frames_.size() == 1) writeNext();
      });
    });
  }

  void writeNext() {
    if (frames_.empty()) return;
    visit([this](auto& s) {
      Frame& f = frames_.front();
      auto next = [this, self = shared_from_this()](error_code, std::size_t = 0) {
        frames_.pop_front();
        writeNext();
      };
      switch (f.kind) {
        case Frame::kText:
        case Frame::kBinary:
          s.text(f.kind == Frame::kText);
          s.async_write(asio::buffer(f.payload), next);
          break;
        case Frame::kClose: {
          beast_ws::close_reason reason;
          reason.code = f.code;
          reason.reason = f.payload;
          s.async_close(reason, [next](error_code ec) { next(ec); });
          break;
        }
        case Frame::kDrop:
        case Frame::kReset: {
          error_code ignored;
          auto& socket = beast::get_lowest_layer(s).socket();
          if (f.kind == Frame::kReset) {
            socket.set_option(asio::socket_base::linger(true, 0), ignored);
          } else {
            socket.shutdown(tcp::socket::shutdown_both, ignored);
          }
          socket.close(ignored);
          frames_.clear();
          break;
        }
      }
    });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> texts_;             // guarded by mutex_
  std::vector<std::size_t> pings_;            // guarded by mutex_
  std::optional<FakeClose> closed_;           // guarded by mutex_
  std::string serverName_;                    // guarded by mutex_
  http::request<http::string_body> request_;  // complete before ready_

 private:
  std::shared_ptr<asio::io_context> ioc_;  // outlives the stream, also in a test's hands
  std::variant<std::monostate, Plain, Secure> stream_;
  beast::flat_buffer buffer_;
  std::deque<Frame> frames_;
  bool readingStopped_ = false;  // only on the io thread
  std::function<void(std::shared_ptr<Impl>)> ready_;
};

std::string FakeControlConnection::target() const { return std::string(impl_->request_.target()); }

// Header names match regardless of case, as usual for HTTP fields in Beast.
std::string FakeControlConnection::header(const std::string& name) const {
  auto it = impl_->request_.find(name);
  return it == impl_->request_.end() ? "" : std::string(it->value());
}

std::string FakeControlConnection::serverName() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->serverName_;
}

std::optional<std::string> FakeControlConnection::nextText(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex_);
  // The predicate is tested before sleeping, so a message that arrived earlier is returned at
  // once. Messages come out in the order received.
  if (!impl_->changed_.wait_for(lock, timeout, [&] { return !impl_->texts_.empty(); })) {
    return std::nullopt;
  }
  std::string text = std::move(impl_->texts_.front());
  impl_->texts_.pop_front();
  return text;
}

// Returns all ping sizes since the connection began, even if the timeout passed with fewer than
// `count`, so callers must check the size of the result.
std::vector<std::size_t> FakeControlConnection::waitForPings(std::size_t count,
                                                             std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex_);
  impl_->changed_.wait_for(lock, timeout, [&] { return impl_->pings_.size() >= count; });
  return impl_->pings_;
}

void FakeControlConnection::sendText(const std::string& text) {
  impl_->enqueue({Impl::Frame::kText, text});
}

void FakeControlConnection::sendBinary(const std::string& data) {
  impl_->enqueue({Impl::Frame::kBinary, data});
}

void FakeControlConnection::close(std::uint16_t code, const std::string& reason) {
  impl_->enqueue({Impl::Frame::kClose, reason, code});
}

void FakeControlConnection::stopReading() { impl_->stopReading(); }

void FakeControlConnection::drop() { impl_->enqueue({Impl::Frame::kDrop, ""}); }

void FakeControlConnection::reset() { impl_->enqueue({Impl::Frame::kReset, ""}); }

// The result is not consumed: later calls return the same close again.
std::optional<FakeClose> FakeControlConnection::waitClosed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex_);
  impl_->changed_.wait_for(lock, timeout, [&] { return impl_->closed_.has_value(); });
  return impl_->closed_;
}

class FakeControlServer::Impl {
 public:
  Impl(std::optional<Tls> tls, std::uint16_t port, const std::string& address)
      : address_(address), acceptor_(*ioc_) {
    if (tls) {
      tls_.emplace(ssl::context::tls_server);
      tls_->use_certificate_chain_file(tls->certificateFile);
      tls_->use_private_key_file(tls->keyFile, ssl::context::pem);
    }
    tcp::endpoint endpoint(asio::ip::make_address(address), port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    // With port 0 the system picks the port at bind, so the real number has to be read back.
    port_ = acceptor_.local_endpoint().port();
    // An accept must be pending before the thread starts, because run() returns as soon as the
    // io_context has no work.
    acceptNext();
    thread_ = std::thread([this] { ioc_->run(); });
  }

  // Closes everything on the io thread and lets the pending operations finish, so that no
  // handler is left holding a connection (which holds the io_context).
  ~Impl() {
    // Sockets and the acceptor are not thread-safe, so they are closed on the thread that uses
    // them. Once their handlers have finished, run() is out of work and the join returns.
    asio::post(*ioc_, [this] {
      error_code ignored;
      acceptor_.close(ignored);
      std::lock_guard lock(mutex_);
      for (auto& connection : all_) connection->abort();
    });
    thread_.join();
  }

  // Accepts one connection and then starts the next accept; closing the acceptor ends the loop
  // through `ec`. Plain `this` is enough in the handlers because the destructor joins the thread
  // before any member goes away.
  void acceptNext() {
    acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
      if (ec) return;
      auto connection = std::make_shared<FakeControlConnection::Impl>(
          ioc_, std::move(socket), tls_ ? &*tls_ : nullptr,
          [this](std::shared_ptr<FakeControlConnection::Impl> ready) {
            std::lock_guard lock(mutex_);
            ready_.push_back(std::move(ready));
            // Counts separately from ready_, which shrinks as the test takes connections.
            ++upgraded_;
            changed_.notify_all();
          });
      {
        std::lock_guard lock(mutex_);
        // Registered before start(), so the destructor can also abort a connection still stuck in
        // its handshake or upgrade.
        all_.push_back(connection);
      }
      connection->start();
      acceptNext();
    });
  }

  // Shared with the connections, because a test may keep one after the server is gone. It must be
  // declared before acceptor_, which is constructed from it.
  std::shared_ptr<asio::io_context> ioc_ = std::make_shared<asio::io_context>();
  std::string address_;
  std::optional<ssl::context> tls_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  bool secure() const { return tls_.has_value(); }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<FakeControlConnection::Impl>> ready_;  // guarded by mutex_
  std::vector<std::shared_ptr<FakeControlConnection::Impl>> all_;   // guarded by mutex_
  std::size_t upgraded_ = 0;                                        // guarded by mutex_
  std::thread thread_;
};

FakeControlServer::FakeControlServer(std::optional<Tls> tls, std::uint16_t port,
                                     const std::string& address)
    : impl_(std::make_shared<Impl>(std::move(tls), port, address)) {}

FakeControlServer::~FakeControlServer() = default;

std::uint16_t FakeControlServer::port() const { return impl_->port_; }

std::string FakeControlServer::baseUri() const {
  return std::string(impl_->secure() ? "wss" : "ws") + "://" + impl_->address_ + ":" +
         std::to_string(port()) + "/ws/";
}

// Hands out connections in the order their upgrades completed, each one once.
std::optional<FakeControlConnection> FakeControlServer::waitForConnection(
    std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex_);
  if (!impl_->changed_.wait_for(lock, timeout, [&] { return !impl_->ready_.empty(); })) {
    return std::nullopt;
  }
  auto connection = std::move(impl_->ready_.front());
  impl_->ready_.pop_front();
  return FakeControlConnection(std::move(connection));
}

std::size_t FakeControlServer::connectionCount() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->upgraded_;
}

// Binds to port 0 so that the system chooses a free port, reads the number, and releases the port
// when the acceptor is destroyed on return.
std::uint16_t unusedLoopbackPort() {
  asio::io_context ioc;
  tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

}  // namespace sondex::fakes
