#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client/http/gzip_inflater.hpp"
#include "client/http/probe_http_client.hpp"

namespace sondex::client::http {

/// The state of one hop of a call, rewritten into the next hop when the call follows up. curl's
/// callbacks see it through their user pointer; used only on the thread running the call.
struct ProbeHttpClient::Call::Hop {
  /// The first hop of `owner`: its request, and the deadline of the whole call from now.
  explicit Hop(Call& owner);
  /// Forgets what the previous hop sent and received, before this one is configured.
  void restart();

  Call* call = nullptr;
  ProbeHttpEventListener* listener = nullptr;
  const ProbeHttpSettings* settings = nullptr;
  const CallLimits* limits = nullptr;
  std::int64_t callDeadline = 0;  // monotonic nanoseconds; 0: no limit

  // what is sent
  std::string method;
  std::string url;
  HttpHeaders headers;
  std::optional<std::string> body;
  std::string contentType;
  int priorCode = 0;  // status of the previous hop, 0 on the first

  // progress of this hop
  bool literalHost = false;
  bool resolving = false;
  bool newConnection = false;
  bool requestStarted = false;
  bool requestWritten = false;
  std::size_t bodySent = 0;
  std::int64_t lastActivity = 0;
  std::string abortReason;
  bool transparentGzip = false;

  // what is received
  int code = 0;
  bool headComplete = false;
  HttpHeaders responseHeaders;
  bool keepBody = false;  // this hop's body is the call's answer and its caller wants it
  std::unique_ptr<GzipInflater> inflater;  // when this client undoes the answer's gzip
  std::string responseBody;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  // Takes `size` bytes of the (inflated) body; false, with the reason noted, past the limit.
  bool take(const char* data, std::size_t size);
  std::string bodyLimitText() const;

  void activity();
  void written();
};

/// Points the callbacks of `easy` at `hop`: phase events, the response head and body, and the
/// read, write and call limits.
void attachHopCallbacks(CURL* easy, ProbeHttpClient::Call::Hop& hop);

bool isRedirect(int code);
/// Whether this final head is sent again unchanged (a retry of a 408 or a 503).
bool retriesSameUrl(const ProbeHttpClient::Call::Hop& hop);
/// Whether the body is undone by this client, so that its announced length is not what is kept.
bool unzipsBody(const ProbeHttpClient::Call::Hop& hop);

}  // namespace sondex::client::http
