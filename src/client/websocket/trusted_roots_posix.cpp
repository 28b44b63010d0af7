#include <openssl/x509_vfy.h>

#include "client/websocket/trusted_roots.hpp"

namespace sondex::client::websocket::detail {

int loadSystemRoots(SSL_CTX* tls) {
  SSL_CTX_set_default_verify_paths(tls);
  // The default file is read at once; the default directory only when a chain needs it.
  return sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(tls)));
}

}  // namespace sondex::client::websocket::detail
