/*
 * Sets up one curl share handle for connections and TLS sessions, guarded by mutexes that curl
 * locks and unlocks through the two static callbacks.
 */
#include "client/http/connection_share.hpp"

#include <stdexcept>

namespace sondex::client::http {

ConnectionShare::ConnectionShare() : share_(curl_share_init()) {
  CURLSH* share = share_.get();
  if (share == nullptr) throw std::runtime_error("curl_share_init failed");
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &ConnectionShare::lock);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &ConnectionShare::unlock);
  // The callbacks find the mutexes through this pointer, so the object must stay at its address
  // while the handle lives.
  curl_share_setopt(share, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

void ConnectionShare::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  // The mask keeps the index within the eight mutexes.
  static_cast<ConnectionShare*>(self)->mutexes_[data & 7].lock();
}

void ConnectionShare::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<ConnectionShare*>(self)->mutexes_[data & 7].unlock();
}

}  // namespace sondex::client::http
