#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format off
#include <windows.h>
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "fakes/test_platform.hpp"
#include "fakes/test_socket_api.hpp"

namespace sondex::testing {
namespace detail {

void startSockets() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  });
}

void closeSocket(NativeSocket s) { ::closesocket(s); }

bool waitReadable(NativeSocket s, std::chrono::milliseconds timeout) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval t{static_cast<long>(timeout.count() / 1000),
            static_cast<long>(timeout.count() % 1000 * 1000)};
  return ::select(0, &readable, nullptr, nullptr, &t) > 0;
}

void setReceiveTimeout(NativeSocket s, std::chrono::milliseconds timeout) {
  DWORD millis = static_cast<DWORD>(timeout.count());  // Winsock takes milliseconds, not a timeval
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&millis), sizeof millis);
}

void setNonBlocking(NativeSocket s) {
  u_long on = 1;
  ::ioctlsocket(s, FIONBIO, &on);
}

void allowAddressReuse(NativeSocket) {}

int sendFlags() { return 0; }

}  // namespace detail

std::optional<std::string> getEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void setEnv(const std::string& name, const std::optional<std::string>& value) {
  // An empty value removes the variable; msvcrt passes the change on to the process's block too.
  ::_putenv_s(name.c_str(), value ? value->c_str() : "");
}

std::optional<std::filesystem::path> findProgram(const std::string& name) {
  std::string dirs = getEnv("PATH").value_or("");
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = std::min(dirs.find(';', start), dirs.size());
    std::filesystem::path candidate =
        std::filesystem::path(dirs.substr(start, end - start)) / (name + ".exe");
    std::error_code ignored;
    if (end > start && std::filesystem::is_regular_file(candidate, ignored)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments) {
  std::wstring line = L"\"" + program.wstring() + L"\"";
  for (const auto& argument : arguments) {
    line += L" \"" + std::filesystem::path(argument).wstring() + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    throw std::runtime_error("cannot start " + program.string());
  }
  CloseHandle(process.hThread);
  handle_ = reinterpret_cast<std::intptr_t>(process.hProcess);
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::stop() {
  if (handle_ == -1) return;
  auto process = reinterpret_cast<HANDLE>(handle_);
  TerminateProcess(process, 1);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
  handle_ = -1;
}

}  // namespace sondex::testing
