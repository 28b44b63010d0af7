/*
 * Runs an httplib server on its own thread and records the target of each request under a mutex
 * before the handlers see it.
 */
#include "fakes/rest_fake_server.hpp"

#include <stdexcept>

#include "fakes/test_tls.hpp"

namespace sondex::testing {

RestFakeServer::RestFakeServer(bool tls) : tls_(tls) {
  if (tls) {
    const auto& t = TestTls::instance();
    server_ = std::make_unique<httplib::SSLServer>(t.certFile().c_str(), t.keyFile().c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // Returning Unhandled lets normal routing go on, so a request is recorded even if no handler
  // matches it.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(mutex_);
    targets_.push_back(req.target);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Binding before the thread starts makes the port known and a bind failure throw here.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind the fake server");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

RestFakeServer::~RestFakeServer() {
  server_->stop();
  thread_.join();
}

std::vector<std::string> RestFakeServer::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

}  // namespace sondex::testing
