#pragma once

#include <curl/curl.h>

#include <mutex>

#include "client/http/curl_handles.hpp"

namespace sondex::client::http {

/// The connection pool and TLS session cache that all calls of one probe client share: a curl
/// share handle with the locks curl takes on it from every calling thread.
class ConnectionShare {
 public:
  /// Fails with std::runtime_error when curl cannot make the share handle.
  ConnectionShare();
  ConnectionShare(const ConnectionShare&) = delete;
  ConnectionShare& operator=(const ConnectionShare&) = delete;

  CURLSH* handle() const { return share_.get(); }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  std::mutex mutexes_[8];  // one per curl_lock_data kind; used only by curl's callbacks
  CurlShare share_;        // declared after mutexes_: its cleanup still takes a lock
};

}  // namespace sondex::client::http
