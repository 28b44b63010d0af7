#include <sys/socket.h>

#include "client/web/listen_socket.hpp"

namespace sondex::client::web {

// SO_REUSEADDR only: SO_REUSEPORT would let a second process bind the same port and take
// connections away from this one.
void configureListenSocket(std::uintptr_t socket) {
  int yes = 1;
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace sondex::client::web
