#include "client/websocket/trusted_roots.hpp"

namespace sondex::client::websocket::detail {

int loadSystemRoots(SSL_CTX* tls) {
  SSL_CTX_set_default_verify_paths(tls);
  return 0;
}

}  // namespace sondex::client::websocket::detail
