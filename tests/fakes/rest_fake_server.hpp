#pragma once

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sondex::testing {

/// An HTTP (or HTTPS, with the test CA's server certificate) server on 127.0.0.1 and a free
/// port, for scripted answers of outside services. Handlers are added through `server()`
/// before the first request; the server thread stops in the destructor.
class RestFakeServer {
 public:
  explicit RestFakeServer(bool tls = false);
  ~RestFakeServer();
  RestFakeServer(const RestFakeServer&) = delete;
  RestFakeServer& operator=(const RestFakeServer&) = delete;

  httplib::Server& server() { return *server_; }
  int port() const { return port_; }
  /// "127.0.0.1:port", the form the providers take as their host.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string baseUrl() const { return (tls_ ? "https://" : "http://") + host(); }
  /// Request targets (path and query) in arrival order.
  std::vector<std::string> targets() const;

 private:
  bool tls_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;  // guarded by mutex_
};

}  // namespace sondex::testing
