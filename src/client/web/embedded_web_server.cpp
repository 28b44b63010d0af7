#include "client/web/embedded_web_server.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <utility>

#include "client/json/json_fields.hpp"
#include "client/util/time_util.hpp"
#include "client/web/listen_socket.hpp"

namespace sondex::client::web {
namespace {

constexpr const char* kTextPlain = "text/plain;charset=UTF-8";
constexpr const char* kJson = "application/json";

std::string reasonPhrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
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

void writeErrorAnswer(const httplib::Request& request, httplib::Response& response) {
  json::OrderedJson body;
  body["timestamp"] = timestampNow();
  body["status"] = response.status;
  body["error"] = reasonPhrase(response.status);
  body["path"] = request.path;
  response.set_content(json::dump(body), kJson);
}

// Routes are regular expressions; a path is matched as it is written.
std::string literalPattern(const std::string& path) {
  std::string pattern;
  for (char c : path) {
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// A request states a body by its length or by chunked transfer coding; without either it has
// none, and reading one would wait for the client to close the connection.
bool announcesBody(const httplib::Request& request) {
  return request.has_header("Content-Length") || request.has_header("Transfer-Encoding");
}

}  // namespace

PortInUseError::PortInUseError(int port)
    : WebServerError("Port " + std::to_string(port) + " was already in use."), port_(port) {}

EmbeddedWebServer::EmbeddedWebServer(WebServerSettings settings)
    : settings_(std::move(settings)),
      port_(settings_.port),
      server_(std::make_shared<httplib::Server>()) {
  server_->set_socket_options(
      [](socket_t socket) { configureListenSocket(static_cast<std::uintptr_t>(socket)); });
  server_->set_error_handler(writeErrorAnswer);
  // An escaping error becomes a plain 500 with the standard answer; its text stays inside.
  server_->set_exception_handler([](const httplib::Request&, httplib::Response& response,
                                    std::exception_ptr) { response.status = 500; });
}

EmbeddedWebServer::~EmbeddedWebServer() { stop(); }

void EmbeddedWebServer::mapPost(const std::string& path, TextOperation operation) {
  const std::string pattern = literalPattern(path);
  server_->Post(pattern, [operation = std::move(operation)](
                             const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& readContent) {
    std::string body;
    auto append = [&](const char* data, std::size_t length) {
      body.append(data, length);
      return true;
    };
    if (!announcesBody(request)) {
      // no body to read
    } else if (request.is_multipart_form_data()) {
      // The server splits a form body into its parts; a form with any part is a body too.
      readContent([](const httplib::MultipartFormData&) { return true; }, append);
    } else {
      readContent(append);
    }
    if (body.empty()) {
      response.status = 400;  // the body is required
      return;
    }
    response.set_content(operation(body), kTextPlain);
  });
  auto notAllowed = [](const httplib::Request&, httplib::Response& response) {
    response.status = 405;
    response.set_header("Allow", "POST");
  };
  server_->Get(pattern, notAllowed);
  server_->Put(pattern, notAllowed);
  server_->Delete(pattern, notAllowed);
  server_->Patch(pattern, notAllowed);
}

void EmbeddedWebServer::start() {
  if (started_) return;
  bool bound = false;
  if (settings_.port == 0) {
    int chosen = server_->bind_to_any_port(settings_.host);
    bound = chosen > 0;
    if (bound) port_ = chosen;
  } else {
    bound = server_->bind_to_port(settings_.host, settings_.port);
  }
  if (!bound) {
    SocketFailure failure = lastSocketFailure();
    if (failure.addressInUse) throw PortInUseError(settings_.port);
    throw WebServerError("Web server failed to start on " + settings_.host + ":" +
                         std::to_string(settings_.port) + ": " + failure.text);
  }
  std::promise<void> done;
  listenerDone_ = done.get_future();
  listener_ = std::thread([server = server_, done = std::move(done)]() mutable {
    server->listen_after_bind();
    done.set_value();
  });
  // stop() only takes effect on a running server: wait until the accept loop has begun.
  while (!server_->is_running() &&
         listenerDone_.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
  }
  started_ = true;
}

void EmbeddedWebServer::stop() {
  if (!started_) return;
  started_ = false;
  server_->stop();
  if (listenerDone_.wait_for(settings_.shutdownGracePeriod) == std::future_status::ready) {
    listener_.join();
  } else {
    listener_.detach();
  }
}

}  // namespace sondex::client::web
