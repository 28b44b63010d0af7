#include "fakes/tcp_stall_server.hpp"

namespace sondex::testing {

TcpStallServer::TcpStallServer(Mode mode, std::string trickle, std::chrono::milliseconds pause)
    : mode_(mode),
      trickle_(std::move(trickle)),
      pause_(pause),
      listener_(TestSocket::listenTcp("127.0.0.1", 0, mode == Mode::kNoAccept ? 0 : 16)),
      port_(listener_.localPort()) {
  if (mode == Mode::kNoAccept) {
    // Connections that are never accepted fill the queue; later handshakes get no answer.
    for (int i = 0; i < 3; ++i) {
      fillers_.push_back(
          TestSocket::startConnectTcp("127.0.0.1", static_cast<std::uint16_t>(port_)));
    }
    return;
  }
  thread_ = std::thread([this] { serve(); });
}

TcpStallServer::~TcpStallServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void TcpStallServer::serve() {
  std::vector<TestSocket> open;
  while (!stop_) {
    if (!listener_.waitReadable(std::chrono::milliseconds(20))) continue;
    TestSocket c = listener_.accept();
    if (!c.valid()) continue;
    if (mode_ == Mode::kTrickle) {
      char buffer[4096];
      c.recv(buffer, sizeof buffer);  // the request head; its content does not matter
      auto split = trickle_.find("\r\n\r\n");
      std::string head = trickle_.substr(0, split == std::string::npos ? 0 : split + 4);
      c.sendAll(head);
      for (char ch : trickle_.substr(head.size())) {
        for (auto waited = std::chrono::milliseconds(0); waited < pause_ && !stop_;
             waited += std::chrono::milliseconds(10)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (stop_ || !c.sendAll(std::string_view(&ch, 1))) break;
      }
    }
    open.push_back(std::move(c));
  }
}

}  // namespace sondex::testing
