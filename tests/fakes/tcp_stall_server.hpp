#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fakes/test_platform.hpp"

namespace sondex::testing {

/// A TCP peer on 127.0.0.1 that misbehaves in time: it never completes new connections
/// (kNoAccept: its accept queue is kept full), accepts and then stays silent (kSilent), or
/// sends an answer's head at once and its body one byte at a time with a pause before
/// each (kTrickle).
class TcpStallServer {
 public:
  enum class Mode { kNoAccept, kSilent, kTrickle };

  explicit TcpStallServer(Mode mode, std::string trickle = {},
                          std::chrono::milliseconds pause = std::chrono::milliseconds(0));
  ~TcpStallServer();
  TcpStallServer(const TcpStallServer&) = delete;
  TcpStallServer& operator=(const TcpStallServer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void serve();

  Mode mode_;
  std::string trickle_;
  std::chrono::milliseconds pause_;
  TestSocket listener_;
  int port_ = 0;
  std::vector<TestSocket> fillers_;  // client sockets that keep the accept queue full
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace sondex::testing
