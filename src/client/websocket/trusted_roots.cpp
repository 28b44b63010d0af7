#include "client/websocket/trusted_roots.hpp"

#include <cstdlib>

namespace sondex::client::websocket {

void useTrustedRoots(SSL_CTX* tls) {
  if (std::getenv("SSL_CERT_FILE") != nullptr || std::getenv("SSL_CERT_DIR") != nullptr) {
    SSL_CTX_set_default_verify_paths(tls);  // OpenSSL reads the two variables itself
    return;
  }
  detail::loadSystemRoots(tls);
}

}  // namespace sondex::client::websocket
