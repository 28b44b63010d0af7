/*
 * Plays a slow or silent TCP peer for timeout tests. In kNoAccept mode the constructor fills the
 * accept queue with its own clients and starts no thread. In the other modes a thread accepts
 * connections one after another and, for kTrickle, sends the scripted answer piecemeal, until the
 * destructor sets the stop flag and joins it.
 */
#include "fakes/tcp_stall_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace sondex::testing {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

TcpStallServer::TcpStallServer(Mode mode, std::string trickle, std::chrono::milliseconds pause)
    : mode_(mode), trickle_(std::move(trickle)), pause_(pause) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(0);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_, mode == Mode::kNoAccept ? 0 : 16) != 0) {
    throw std::runtime_error("cannot listen");
  }
  socklen_t len = sizeof a;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  if (mode == Mode::kNoAccept) {
    // Connections that are never accepted fill the queue; later handshakes get no answer.
    for (int i = 0; i < 3; ++i) {
      // Non-blocking, because a connect to the full queue would otherwise hang the constructor.
      int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in to = loopback(port_);
      ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
      fillers_.push_back(s);
    }
    return;
  }
  thread_ = std::thread([this] { serve(); });
}

TcpStallServer::~TcpStallServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (int s : fillers_) ::close(s);
  ::close(listener_);
}

void TcpStallServer::serve() {
  // Accepted sockets stay open until the server stops; closing one earlier would end the client's
  // wait.
  std::vector<int> open;
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // The 20 ms limit lets the loop notice the stop flag when nobody connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    int c = ::accept(listener_, nullptr, nullptr);
    if (c < 0) continue;
    open.push_back(c);
    if (mode_ != Mode::kTrickle) continue;
    char buffer[4096];
    ::recv(c, buffer, sizeof buffer, 0);  // the request head; its content does not matter
    auto split = trickle_.find("\r\n\r\n");
    // The head includes its blank line; a script without one has an empty head and is sent wholly
    // byte by byte.
    std::string head = trickle_.substr(0, split == std::string::npos ? 0 : split + 4);
    ::send(c, head.data(), head.size(), MSG_NOSIGNAL);
    for (char ch : trickle_.substr(head.size())) {
      // Sleeps in 10 ms slices to react quickly to a stop; a pause of 25 ms thus takes three
      // slices, about 30 ms.
      for (auto waited = std::chrono::milliseconds(0); waited < pause_ && !stop_;
           waited += std::chrono::milliseconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (stop_ || ::send(c, &ch, 1, MSG_NOSIGNAL) != 1) break;
    }
  }
  for (int c : open) ::close(c);
}

}  // namespace sondex::testing
