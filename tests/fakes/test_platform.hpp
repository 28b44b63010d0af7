#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one place where tests and fakes touch the operating system directly: sockets, environment
// variables, temporary directories and child processes, on BSD sockets and POSIX
// (test_platform_posix.cpp) or on Winsock and Win32 (test_platform_win.cpp).

namespace sondex::testing {

/// Where a datagram came from, to answer it.
struct SocketPeer {
  alignas(8) unsigned char address[128] = {};  // a sockaddr_storage
  int length = 0;
};

/// One TCP or UDP socket on a loopback address, closed with the object. Fakes never leave a
/// thread blocked in accept or recv for something else to interrupt (Winsock's shutdown() does
/// not wake it): they wait with `waitReadable` in short steps and look at their stop flag.
/// A socket is used by one thread at a time.
class TestSocket {
 public:
  TestSocket() = default;
  ~TestSocket();
  TestSocket(TestSocket&& other) noexcept;
  TestSocket& operator=(TestSocket&& other) noexcept;
  TestSocket(const TestSocket&) = delete;
  TestSocket& operator=(const TestSocket&) = delete;

  /// A TCP socket listening on `address` (an IPv4 or IPv6 literal) and `port` (0: a free one);
  /// throws std::runtime_error when it cannot bind.
  static TestSocket listenTcp(const std::string& address, std::uint16_t port = 0, int backlog = 64);
  /// A UDP socket bound to `address` and `port` (0: a free one); throws when it cannot bind.
  static TestSocket bindUdp(const std::string& address, std::uint16_t port = 0);
  /// A client connected to `address`:`port`; an invalid socket when the connection fails.
  static TestSocket connectTcp(const std::string& address, std::uint16_t port);
  /// A client whose connection is started and not waited for: the handshake may never finish.
  static TestSocket startConnectTcp(const std::string& address, std::uint16_t port);

  bool valid() const;
  std::uint16_t localPort() const;

  /// True when a read, or an accept, would not block: something arrived within `timeout`.
  bool waitReadable(std::chrono::milliseconds timeout) const;
  /// The next connection; an invalid socket when there is none or accepting failed.
  TestSocket accept() const;
  /// Bytes read into `data`; 0 when the peer has closed; -1 on an error or a receive time-out.
  std::ptrdiff_t recv(void* data, std::size_t size) const;
  /// Sends all of `bytes`; false when the peer is gone (never a signal).
  bool sendAll(std::string_view bytes) const;
  /// Later `recv` calls give up after `timeout` without data.
  void setReceiveTimeout(std::chrono::milliseconds timeout) const;

  std::ptrdiff_t recvFrom(void* data, std::size_t size, SocketPeer& from) const;
  void sendTo(const void* data, std::size_t size, const SocketPeer& to) const;

  void close();

 private:
  explicit TestSocket(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

/// The value of environment variable `name`, if it is set.
std::optional<std::string> getEnv(const std::string& name);
/// Sets (or, without a value, removes) environment variable `name` for this process.
void setEnv(const std::string& name, const std::optional<std::string>& value);

/// Sets an environment variable for the scope and restores the old value afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

/// A new empty directory under the system's temporary directory, named `prefix` and a random
/// part; removed with everything in it when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "sondex-test-");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

/// A unique path under the system's temporary directory that does not exist yet.
std::filesystem::path uniqueTempPath(const std::string& prefix);

/// Where program `name` is installed: the directories of PATH (and /usr/sbin on POSIX), with
/// ".exe" on Windows; nothing when it is not. A test needing a tool that only Linux has skips
/// where this finds none.
std::optional<std::filesystem::path> findProgram(const std::string& name);

/// A child process running `program` with `arguments`, stopped and waited for with the object.
class ChildProcess {
 public:
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// Ends the process (SIGTERM on POSIX) and waits for it.
  void stop();

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace sondex::testing
