#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "fakes/test_platform.hpp"

namespace sondex::fakes {

/// An HTTP/1.1 server on a loopback port whose answers a test scripts byte for byte, so that it
/// can also misbehave (cut a body short, announce huge lengths, repeat headers). One thread per
/// connection; connections stay open for further requests unless a reply closes them.
class ScriptedHttpServer {
 public:
  struct Received {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int connection = 0;  // 1 for the first connection accepted, 2 for the next, ...

    /// The last header of that name, case ignored.
    std::optional<std::string> header(std::string_view name) const;
    int count(std::string_view name) const;
  };

  struct Reply {
    std::string bytes;                   // the whole response as sent
    bool close = false;                  // close the connection after sending
    std::chrono::milliseconds delay{0};  // wait before sending (cut short when the server stops)
    /// After `bytes`, sends each piece this yields, `interval` apart, until it yields nothing,
    /// the client goes away or the server stops: a dripping or endless body.
    std::function<std::optional<std::string>()> more{};
    std::chrono::milliseconds interval{0};
  };

  using Handler = std::function<Reply(const Received&)>;

  /// A response with status line, the headers as given and the body; "Content-Length" is added
  /// unless the headers name it or `withLength` is false.
  static std::string response(int code,
                              const std::vector<std::pair<std::string, std::string>>& headers,
                              std::string_view body = {}, bool withLength = true);

  /// Listens on `host` (a loopback address), port 0.
  explicit ScriptedHttpServer(Handler handler, std::string host = "127.0.0.1");
  ~ScriptedHttpServer();

  std::uint16_t port() const { return port_; }
  /// "http://127.0.0.1:port" (with the listening host).
  std::string base() const;
  std::vector<Received> received() const;
  int connections() const { return connections_.load(); }

 private:
  void acceptLoop();
  void serve(testing::TestSocket client, int index);
  bool waitOrStop(std::chrono::milliseconds delay);

  Handler handler_;
  std::string host_;
  testing::TestSocket listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::vector<std::thread> workers_;  // guarded by mutex_
  std::vector<Received> received_;    // guarded by mutex_
};

}  // namespace sondex::fakes
