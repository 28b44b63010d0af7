#include <winsock2.h>

#include "client/web/listen_socket.hpp"

namespace sondex::client::web {

// On Windows SO_REUSEADDR lets another socket take over a bound port; SO_EXCLUSIVEADDRUSE is
// the option that makes a second bind fail.
void configureListenSocket(std::uintptr_t socket) {
  BOOL yes = TRUE;
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&yes), sizeof yes);
}

}  // namespace sondex::client::web
