#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "client/http/curl_handles.hpp"
#include "client/http/http_headers.hpp"
#include "client/http/http_request.hpp"
#include "client/http/probe_http_event_listener.hpp"

namespace sondex::client::http {

/// A failure of the network exchange itself: no answer, a broken connection, TLS refused, a
/// time-out, too many follow-ups. Probes turn it into data instead of failing the round.
class HttpIoException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ConnectionShare;

/// The last response of a call. Its head is read; reading its body rethrows a failure that
/// happened after the head had arrived.
class HttpResponse {
 public:
  int code() const { return code_; }
  /// "HTTP/1.0", "HTTP/1.1" or "HTTP/2".
  const std::string& protocol() const { return protocol_; }
  const HttpHeaders& headers() const { return headers_; }
  /// The body as kept by the call (decompressed when the client asked for gzip itself); empty
  /// when the call dropped it.
  const std::string& body() const {
    if (bodyError_) std::rethrow_exception(bodyError_);
    return body_;
  }

 private:
  friend class ProbeHttpClient;
  int code_ = 0;
  std::string protocol_;
  HttpHeaders headers_;
  std::string body_;
  std::exception_ptr bodyError_;
};

/// Settings of the probe client; the defaults are the agent's.
struct ProbeHttpSettings {
  std::size_t maxIdleConnections = 100;
  std::chrono::seconds keepAlive{600};  // idle pooled connections close after this
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds readTimeout{60'000};  // longest wait for data on an open connection
  std::chrono::milliseconds writeTimeout{10'000};
  int maxFollowUps = 20;  // redirects and retries on one call
  /// Trusted roots: empty takes SSL_CERT_FILE / SSL_CERT_DIR from the environment when set,
  /// else the system store.
  std::string caFile;
  std::string caDir;
};

/// What one call keeps of its final response body, and how long it may take in all (all hops,
/// from the start of `execute` to the end of the body).
struct CallLimits {
  static constexpr std::size_t kDefaultMaxBodySize = std::size_t{8} << 20;
  static constexpr std::chrono::milliseconds kDefaultCallTimeout{300'000};

  /// Without it the body is still read to its end (and inflated, so that a broken one fails as
  /// it would when kept), but its bytes are dropped as they come.
  bool keepBody = true;
  /// A kept body, plain or inflated, beyond this many bytes fails the call.
  std::size_t maxBodySize = kDefaultMaxBodySize;
  std::chrono::milliseconds callTimeout = kDefaultCallTimeout;  // 0: none
};

/// The probe HTTP client on libcurl: one connection pool (and TLS session cache) shared by all
/// calls through a curl share handle, so any number of threads may run calls at once; each call
/// runs synchronously on its caller's thread with an easy handle of its own and reports its
/// phases to the listener. Redirects and retries are followed here, not by curl, so that method
/// changes, header drops and follow-up limits are ours.
class ProbeHttpClient {
 public:
  /// One execution of one request; its address identifies it to the listener.
  class Call {
   public:
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    const HttpRequest& request() const { return request_; }
    /// Sends the request and follows up; returns the last response with its body read (a body
    /// failure is kept inside the response). Fails with HttpIoException before a final head.
    HttpResponse execute();

    /// The state of one request and response of the call (defined with curl's callbacks).
    struct Hop;

   private:
    friend class ProbeHttpClient;
    Call(ProbeHttpClient& client, HttpRequest request, CallLimits limits);
    bool performHop(Hop& hop, HttpResponse& out);
    // The steps of one hop, in this order.
    CurlSlist configure(Hop& hop);
    std::string perform(Hop& hop);
    bool nextHop(Hop& hop);
    void finish(Hop& hop, const std::string& failure, HttpResponse& out);

    ProbeHttpClient& client_;
    HttpRequest request_;
    CallLimits limits_;
    CurlEasy easy_;  // made by execute, reused by every hop
    bool executed_ = false;
  };

  explicit ProbeHttpClient(ProbeHttpEventListener& listener, ProbeHttpSettings settings = {});
  ~ProbeHttpClient();
  ProbeHttpClient(const ProbeHttpClient&) = delete;
  ProbeHttpClient& operator=(const ProbeHttpClient&) = delete;

  std::unique_ptr<Call> newCall(HttpRequest request, CallLimits limits = {});

  ProbeHttpEventListener& listener() const { return listener_; }
  const ProbeHttpSettings& settings() const { return settings_; }
  /// The "User-Agent" sent when a request sets none.
  static const std::string& userAgent();

 private:
  ProbeHttpEventListener& listener_;
  ProbeHttpSettings settings_;
  std::unique_ptr<ConnectionShare> share_;
};

}  // namespace sondex::client::http
