#pragma once

#include "client/http/probe_http_client.hpp"
#include "client/http/request_detail.hpp"
#include "config.hpp"

namespace sondex::client::http {

/// Runs one configured HTTP probe through the shared probe client: sends the request, reads the
/// whole response (keeping the body, up to the limit, only for body checks), keeps the call's
/// timing and checks status code, headers and JSONPath values
/// of the body, stopping at the first mismatch. Holds no state, so the request tasks of any
/// number of rounds call `execute` at once, each on its own thread.
class RequestService {
 public:
  /// `limits` bound each call; whether it keeps its body is decided per request.
  explicit RequestService(CallLimits limits = {}) : limits_(limits) {}

  /// Network failures are recorded in the detail; a definition that cannot be sent or checked
  /// (bad method/body pairing, content type, URL, header, missing expected value, bad JSONPath)
  /// throws. The detail points at `request`, which must outlive it.
  RequestDetail execute(const sondex::Request& request) const;

 private:
  CallLimits limits_;
};

}  // namespace sondex::client::http
