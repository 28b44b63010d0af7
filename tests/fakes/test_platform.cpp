#include "fakes/test_platform.hpp"

#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>

#include "fakes/test_socket_api.hpp"

namespace sondex::testing {
namespace {

using detail::NativeSocket;

constexpr NativeSocket kNoSocket = static_cast<NativeSocket>(-1);

bool isIpv6(const std::string& address) { return address.find(':') != std::string::npos; }

// The socket address of an IPv4 or IPv6 literal and a port.
SocketPeer socketAddress(const std::string& address, std::uint16_t port) {
  SocketPeer peer;
  sockaddr_storage storage{};
  if (isIpv6(address)) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) != 1) {
      throw std::invalid_argument("not an IPv6 address: " + address);
    }
    peer.length = sizeof(sockaddr_in6);
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) != 1) {
      throw std::invalid_argument("not an IPv4 address: " + address);
    }
    peer.length = sizeof(sockaddr_in);
  }
  std::memcpy(peer.address, &storage, sizeof storage);
  return peer;
}

const sockaddr* asSockaddr(const SocketPeer& peer) {
  return reinterpret_cast<const sockaddr*>(peer.address);
}

NativeSocket openSocket(const std::string& address, int type) {
  detail::startSockets();
  return ::socket(isIpv6(address) ? AF_INET6 : AF_INET, type, 0);
}

}  // namespace

TestSocket::~TestSocket() { close(); }

TestSocket::TestSocket(TestSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

TestSocket& TestSocket::operator=(TestSocket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

TestSocket TestSocket::listenTcp(const std::string& address, std::uint16_t port, int backlog) {
  SocketPeer at = socketAddress(address, port);
  TestSocket s(detail::handleOf(openSocket(address, SOCK_STREAM)));
  if (s.valid()) detail::allowAddressReuse(detail::native(s.handle_));
  if (!s.valid() || ::bind(detail::native(s.handle_), asSockaddr(at), at.length) != 0 ||
      ::listen(detail::native(s.handle_), backlog) != 0) {
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
  }
  return s;
}

TestSocket TestSocket::bindUdp(const std::string& address, std::uint16_t port) {
  SocketPeer at = socketAddress(address, port);
  TestSocket s(detail::handleOf(openSocket(address, SOCK_DGRAM)));
  if (!s.valid() || ::bind(detail::native(s.handle_), asSockaddr(at), at.length) != 0) {
    throw std::runtime_error("cannot bind UDP on " + address + ":" + std::to_string(port));
  }
  return s;
}

TestSocket TestSocket::connectTcp(const std::string& address, std::uint16_t port) {
  SocketPeer to = socketAddress(address, port);
  TestSocket s(detail::handleOf(openSocket(address, SOCK_STREAM)));
  if (s.valid() && ::connect(detail::native(s.handle_), asSockaddr(to), to.length) != 0) {
    s.close();
  }
  return s;
}

TestSocket TestSocket::startConnectTcp(const std::string& address, std::uint16_t port) {
  SocketPeer to = socketAddress(address, port);
  TestSocket s(detail::handleOf(openSocket(address, SOCK_STREAM)));
  if (s.valid()) {
    detail::setNonBlocking(detail::native(s.handle_));
    ::connect(detail::native(s.handle_), asSockaddr(to), to.length);  // in progress
  }
  return s;
}

bool TestSocket::valid() const { return detail::native(handle_) != kNoSocket; }

std::uint16_t TestSocket::localPort() const {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(detail::native(handle_), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return 0;
  }
  return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

bool TestSocket::waitReadable(std::chrono::milliseconds timeout) const {
  return valid() && detail::waitReadable(detail::native(handle_), timeout);
}

TestSocket TestSocket::accept() const {
  return TestSocket(detail::handleOf(::accept(detail::native(handle_), nullptr, nullptr)));
}

std::ptrdiff_t TestSocket::recv(void* data, std::size_t size) const {
  return ::recv(detail::native(handle_), static_cast<char*>(data), static_cast<int>(size), 0);
}

bool TestSocket::sendAll(std::string_view bytes) const {
  while (!bytes.empty()) {
    auto n = ::send(detail::native(handle_), bytes.data(), static_cast<int>(bytes.size()),
                    detail::sendFlags());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void TestSocket::setReceiveTimeout(std::chrono::milliseconds timeout) const {
  detail::setReceiveTimeout(detail::native(handle_), timeout);
}

std::ptrdiff_t TestSocket::recvFrom(void* data, std::size_t size, SocketPeer& from) const {
  socklen_t length = sizeof from.address;
  auto n = ::recvfrom(detail::native(handle_), static_cast<char*>(data), static_cast<int>(size), 0,
                      reinterpret_cast<sockaddr*>(from.address), &length);
  from.length = static_cast<int>(length);
  return n;
}

void TestSocket::sendTo(const void* data, std::size_t size, const SocketPeer& to) const {
  ::sendto(detail::native(handle_), static_cast<const char*>(data), static_cast<int>(size), 0,
           asSockaddr(to), to.length);
}

void TestSocket::close() {
  if (valid()) detail::closeSocket(detail::native(handle_));
  handle_ = -1;
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), old_(getEnv(name_)) {
  setEnv(name_, value);
}

ScopedEnv::~ScopedEnv() { setEnv(name_, old_); }

std::filesystem::path uniqueTempPath(const std::string& prefix) {
  static std::mt19937_64 random{std::random_device()()};
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  for (;;) {
    auto path = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
    if (!std::filesystem::exists(path)) return path;
  }
}

TempDir::TempDir(const std::string& prefix) {
  for (;;) {
    path_ = uniqueTempPath(prefix);
    if (std::filesystem::create_directory(path_)) return;  // false: another process took it
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace sondex::testing
