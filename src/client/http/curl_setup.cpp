#include "client/http/curl_setup.hpp"

#include <cstdlib>
#include <mutex>

namespace sondex::client::http {

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void useTrustedRoots(CURL* easy, std::string caFile, std::string caDir) {
  // OpenSSL's own variables name the trusted roots, as for every OpenSSL program; curl does
  // not read them itself.
  if (caFile.empty() && caDir.empty()) {
    if (const char* env = std::getenv("SSL_CERT_FILE"); env != nullptr) caFile = env;
    if (const char* env = std::getenv("SSL_CERT_DIR"); env != nullptr) caDir = env;
  }
#ifdef _WIN32
  // Windows keeps its roots in the system certificate store, not in a file.
  if (caFile.empty() && caDir.empty()) {
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  }
#endif
  if (!caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
  if (!caDir.empty()) curl_easy_setopt(easy, CURLOPT_CAPATH, caDir.c_str());
}

}  // namespace sondex::client::http
