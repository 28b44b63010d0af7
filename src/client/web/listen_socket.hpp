#pragma once

#include <cstdint>

namespace sondex::client::web {

/// Options for the endpoint's listening socket (a native handle: an fd, or a Windows SOCKET).
/// A restarted agent may bind again at once, but a second live listener on the same port must
/// fail to bind instead of sharing it, so that a taken port stops start-up.
void configureListenSocket(std::uintptr_t socket);

}  // namespace sondex::client::web
