#include <winsock2.h>

#include <string>

#include "client/web/listen_socket.hpp"

namespace sondex::client::web {

// On Windows SO_REUSEADDR lets another socket take over a bound port; SO_EXCLUSIVEADDRUSE is
// the option that makes a second bind fail.
void configureListenSocket(std::uintptr_t socket) {
  BOOL yes = TRUE;
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&yes), sizeof yes);
}

SocketFailure lastSocketFailure() {
  const int code = WSAGetLastError();
  char* buffer = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  std::string text = length > 0 && buffer != nullptr ? std::string(buffer, length)
                                                     : "socket error " + std::to_string(code);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return SocketFailure{code == WSAEADDRINUSE, text};
}

}  // namespace sondex::client::web
