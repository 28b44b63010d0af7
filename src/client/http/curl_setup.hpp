#pragma once

#include <curl/curl.h>

#include <string>

namespace sondex::client::http {

/// Initialises libcurl for the process, once, whichever client comes first.
void initCurlOnce();

/// Points `easy` at the trusted roots: `caFile` and `caDir` when either is given, else
/// SSL_CERT_FILE / SSL_CERT_DIR when the environment sets them, else the system store.
void useTrustedRoots(CURL* easy, std::string caFile, std::string caDir);

}  // namespace sondex::client::http
