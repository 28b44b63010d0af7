// The embedded HTTP server on Boost.Beast. One io thread owns the acceptor and every connection,
// so nothing here takes a lock: a connection reads a request head, answers "100 Continue" when the
// client waits for it, reads the body, writes the answer and goes back to waiting for the next
// request. Each wait for a request (head and body together) has the read limit of the settings;
// a connection that passes it, or that is the longest waiting when the connection limit is
// reached, is closed. A request never waits behind another connection.
#include "client/web/embedded_web_server.hpp"

#include <fmt/format.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <list>
#include <optional>
#include <utility>
#include <vector>

#include "client/json/json_fields.hpp"
#include "client/util/log/logger.hpp"
#include "client/util/thread_name.hpp"
#include "client/util/time_util.hpp"
#include "client/util/url.hpp"
#include "client/web/listen_socket.hpp"

namespace sondex::client::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr const char* kTextPlain = "text/plain;charset=UTF-8";
constexpr const char* kJson = "application/json";
constexpr const char* kThreadName = "http-nio";

constexpr auto log = util::namedLogger<"com.zov.sondex.client.web.EmbeddedWebServer">;

std::string reasonPhrase(unsigned status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 500:
      return "Internal Server Error";
    default:
      return status < 500 ? "Client Error" : "Server Error";
  }
}

// The local time with milliseconds and offset, as "2024-05-06T07:08:09.123+08:00".
std::string timestampNow() {
  auto now = std::chrono::system_clock::now();
  std::string text = util::formatDateTime(util::TimeUtil::toLocal(now), "yyyy-MM-ddTHH:mm:ss.SSS");
  int offset = util::TimeUtil::localOffsetSeconds(now);
  char sign = offset < 0 ? '-' : '+';
  offset = offset < 0 ? -offset : offset;
  return text + fmt::format("{}{:02}:{:02}", sign, offset / 3600, offset / 60 % 60);
}

// The path of a request target: without its query, %HH triplets decoded.
std::string requestPath(std::string_view target) {
  return util::percentDecode(target.substr(0, target.find('?')));
}

using Response = http::response<http::string_body>;

Response errorAnswer(unsigned status, const std::string& path) {
  json::OrderedJson body;
  body["timestamp"] = timestampNow();
  body["status"] = status;
  body["error"] = reasonPhrase(status);
  body["path"] = path;
  Response response{static_cast<http::status>(status), 11};
  response.set(http::field::content_type, kJson);
  response.body() = json::dump(body);
  return response;
}

struct Route {
  std::string path;
  EmbeddedWebServer::TextOperation operation;
};

}  // namespace

PortInUseError::PortInUseError(int port)
    : WebServerError("Port " + std::to_string(port) + " was already in use."), port_(port) {}

class Session;

/// What the io thread owns: the acceptor, the routes and the open connections.
class EmbeddedWebServer::Core {
 public:
  explicit Core(const WebServerSettings& settings) : settings_(settings) {}

  void accept();
  /// Closes one connection when the limit is reached: the longest idle, else the oldest.
  void makeRoom();
  /// Closes the acceptor and every connection not inside a request; the io thread ends once the
  /// running requests are answered. On the io thread.
  void shutDown();
  Response answer(const http::request<http::string_body>& request) const;

  const WebServerSettings settings_;
  std::vector<Route> routes_;
  std::list<Session*> sessions_;  // only on the io thread; the longest waiting first
  bool stopping_ = false;         // only on the io thread
  // Declared after the list: connections still pending when it is destroyed leave the list.
  asio::io_context io_{1};
  tcp::acceptor acceptor_{io_};
};

/// One client connection, kept alive by the handler of its pending operation.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(EmbeddedWebServer::Core& core, tcp::socket socket)
      : core_(core), stream_(std::move(socket)) {
    place_ = core_.sessions_.insert(core_.sessions_.end(), this);
  }
  ~Session() { core_.sessions_.erase(place_); }

  bool busy() const { return busy_; }
  bool closed() const { return closed_; }
  void close() {
    closed_ = true;  // it leaves the list once its pending operation has ended
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  void readHead() {
    busy_ = false;
    // The longest waiting connection is the one closed when the limit is reached.
    core_.sessions_.splice(core_.sessions_.end(), core_.sessions_, place_);
    parser_.emplace();
    parser_->body_limit(core_.settings_.maxBodyBytes);
    stream_.expires_after(core_.settings_.readLimit);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->onHead(error); });
  }

 private:
  void onHead(beast::error_code error) {
    if (error) return fail(error);
    busy_ = true;
    const auto& head = parser_->get();
    if (beast::iequals(head[http::field::expect], "100-continue")) {
      continue_.emplace(http::status::continue_, head.version());
      http::async_write(stream_, *continue_,
                        [self = shared_from_this()](beast::error_code error, std::size_t) {
                          if (error) return self->fail(error);
                          self->readBody();
                        });
      return;
    }
    readBody();
  }

  void readBody() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       self->onRequest(error);
                     });
  }

  void onRequest(beast::error_code error) {
    if (error) return fail(error);
    const auto& request = parser_->get();
    Response response = core_.answer(request);
    response.version(request.version());
    response.keep_alive(request.keep_alive() && !core_.stopping_);
    response.prepare_payload();
    if (request.method() == http::verb::head) response.body().clear();
    write(std::move(response));
  }

  void write(Response response) {
    stream_.expires_after(core_.settings_.readLimit);
    response_ = std::move(response);
    http::async_write(stream_, response_,
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                        if (error || !self->response_.keep_alive() || self->core_.stopping_) {
                          return self->close();
                        }
                        self->readHead();
                      });
  }

  // A request that cannot be read: a client that went away or took too long is closed
  // silently, a malformed or oversized request is answered before the connection closes.
  void fail(beast::error_code error) {
    // The target is known once the request line has been read.
    const std::string path = parser_ ? requestPath(parser_->get().target()) : "";
    if (error == http::error::body_limit) return answerAndClose(413, path);
    if (error == http::error::header_limit) return answerAndClose(path.empty() ? 414 : 400, path);
    if (error.category() == http::make_error_code(http::error::bad_target).category() &&
        error != http::error::end_of_stream && error != http::error::partial_message) {
      return answerAndClose(400, path);
    }
    close();
  }

  void answerAndClose(unsigned status, const std::string& path) {
    Response response = errorAnswer(status, path);
    response.keep_alive(false);
    response.prepare_payload();
    write(std::move(response));
  }

  EmbeddedWebServer::Core& core_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::empty_body>> continue_;
  Response response_;
  std::list<Session*>::iterator place_;
  bool busy_ = false;  // between a request's head and the end of its answer
  bool closed_ = false;
};

void EmbeddedWebServer::Core::accept() {
  acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted || stopping_) return;
    if (!error) {
      makeRoom();
      std::make_shared<Session>(*this, std::move(socket))->readHead();
    }
    accept();  // a failed accept (out of descriptors, say) does not end serving
  });
}

void EmbeddedWebServer::Core::makeRoom() {
  std::size_t open = 0;
  Session* idlest = nullptr;  // the longest waiting for a request, else the oldest
  Session* oldest = nullptr;
  for (Session* session : sessions_) {
    if (session->closed()) continue;
    ++open;
    if (oldest == nullptr) oldest = session;
    if (idlest == nullptr && !session->busy()) idlest = session;
  }
  if (open < settings_.maxConnections) return;
  (idlest != nullptr ? idlest : oldest)->close();
}

void EmbeddedWebServer::Core::shutDown() {
  stopping_ = true;
  beast::error_code ignored;
  acceptor_.close(ignored);
  for (Session* session : sessions_) {
    if (!session->busy()) session->close();
  }
}

Response EmbeddedWebServer::Core::answer(const http::request<http::string_body>& request) const {
  const std::string path = requestPath(request.target());
  const Route* route = nullptr;
  for (const Route& candidate : routes_) {
    if (candidate.path == path) route = &candidate;
  }
  switch (request.method()) {
    case http::verb::post:
      break;
    case http::verb::get:
    case http::verb::head:
    case http::verb::put:
    case http::verb::delete_:
    case http::verb::patch: {
      if (route == nullptr) return errorAnswer(404, path);
      Response response = errorAnswer(405, path);
      response.set(http::field::allow, "POST");
      return response;
    }
    case http::verb::options:
      return errorAnswer(404, path);  // no route answers OPTIONS
    case http::verb::trace:
    case http::verb::connect:
      return errorAnswer(400, path);
    default:
      return errorAnswer(400, "");  // not a method of this server: the request is not understood
  }
  if (route == nullptr) return errorAnswer(404, path);
  if (request.body().empty()) return errorAnswer(400, path);  // the body is required
  try {
    Response response{http::status::ok, request.version()};
    response.set(http::field::content_type, kTextPlain);
    response.body() = route->operation(request.body());
    return response;
  } catch (...) {
    // The failure's text stays inside; the client gets the standard answer.
    log().error(std::current_exception(), "Request to {} failed", path);
    return errorAnswer(500, path);
  }
}

EmbeddedWebServer::EmbeddedWebServer(WebServerSettings settings)
    : settings_(std::move(settings)),
      port_(settings_.port),
      core_(std::make_shared<Core>(settings_)) {}

EmbeddedWebServer::~EmbeddedWebServer() { stop(); }  // NOLINT(bugprone-exception-escape): see .hpp

void EmbeddedWebServer::mapPost(const std::string& path, TextOperation operation) {
  core_->routes_.push_back(Route{path, std::move(operation)});
}

void EmbeddedWebServer::start() {
  if (started_) return;
  const std::string where = settings_.host + ":" + std::to_string(settings_.port);
  beast::error_code error;
  const auto address = asio::ip::make_address(settings_.host, error);
  if (error)
    throw WebServerError("Web server failed to start on " + where + ": " + error.message());
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(settings_.port));
  tcp::acceptor& acceptor = core_->acceptor_;
  acceptor.open(endpoint.protocol(), error);
  if (!error) {
    configureListenSocket(static_cast<std::uintptr_t>(acceptor.native_handle()));
    acceptor.bind(endpoint, error);
  }
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    beast::error_code ignored;
    acceptor.close(ignored);
    if (error == asio::error::address_in_use) throw PortInUseError(settings_.port);
    throw WebServerError("Web server failed to start on " + where + ": " + error.message());
  }
  port_ = acceptor.local_endpoint().port();
  core_->accept();
  std::promise<void> done;
  threadDone_ = done.get_future();
  thread_ = std::thread([core = core_, done = std::move(done)]() mutable {
    util::setCurrentThreadName(kThreadName);
    for (;;) {
      try {
        core->io_.run();
        break;
      } catch (...) {
        log().error(std::current_exception(), "Unexpected error in the web server");
      }
    }
    done.set_value();
  });
  started_ = true;
}

void EmbeddedWebServer::stop() {
  if (!started_) return;
  started_ = false;
  asio::post(core_->io_, [core = core_.get()] { core->shutDown(); });
  if (threadDone_.wait_for(settings_.shutdownGracePeriod) == std::future_status::ready) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

}  // namespace sondex::client::web
