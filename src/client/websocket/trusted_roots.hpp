#pragma once

#include <openssl/ssl.h>

namespace sondex::client::websocket {

/// Gives `tls` the roots a WSS server's certificate is checked against: the file and directory
/// named by SSL_CERT_FILE / SSL_CERT_DIR when the environment sets either, as for every OpenSSL
/// program, else the system's roots (OpenSSL's default paths on POSIX; the ROOT certificate
/// store on Windows, which OpenSSL's default paths do not reach).
void useTrustedRoots(SSL_CTX* tls);

namespace detail {
/// The system's roots into `tls`; the number of certificates loaded at once (not those OpenSSL
/// would look up in a directory when a chain needs them).
int loadSystemRoots(SSL_CTX* tls);
}  // namespace detail

}  // namespace sondex::client::websocket
