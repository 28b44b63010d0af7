// What curl tells one hop of a probe call, and the rules that read a final response head.
//
// Phase events come from curl callbacks: resolver start (dnsStart, skipped for an IP literal),
// the socket option callback of a new socket (dnsEnd once per lookup, connectStart), the
// pre-request callback (connectEnd for a new connection, requestHeadersStart), the debug stream
// (request head and body bytes written) and the blank line closing a final response head
// (response head read); the call itself stamps the end of the body and of the call.
//
// curl has no per-read time-out, so the progress callback enforces the read and write limits
// from the last byte seen in either direction, and the limit of the whole call; the connect
// limit is curl's own. The final answer's body is kept only when the caller wants it, up to
// its limit, and a gzip body is inflated as it arrives, so that neither a long body nor a
// compression bomb is ever held whole.
#include "client/http/probe_http_hop.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <string_view>

#include "client/http/url_parts.hpp"
#include "client/util/text.hpp"

namespace sondex::client::http {

using Hop = ProbeHttpClient::Call::Hop;

Hop::Hop(Call& owner)
    : call(&owner),
      listener(&owner.client_.listener_),
      settings(&owner.client_.settings_),
      limits(&owner.limits_),
      method(owner.request_.method()),
      url(owner.request_.url()),
      headers(owner.request_.headers()),
      body(owner.request_.body()),
      contentType(owner.request_.contentType()) {
  if (limits->callTimeout.count() > 0) {
    callDeadline =
        Timing::now() +
        std::chrono::duration_cast<std::chrono::nanoseconds>(limits->callTimeout).count();
  }
}

void Hop::restart() {
  literalHost = isIpLiteral(urlParts(url).host);
  resolving = newConnection = requestStarted = requestWritten = false;
  bodySent = 0;
  abortReason.clear();
  code = 0;
  headComplete = false;
  responseHeaders.clear();
  keepBody = false;
  inflater.reset();
  responseBody.clear();
  errorBuffer[0] = '\0';
}

bool Hop::take(const char* data, std::size_t size) {
  if (!keepBody) return true;
  if (size > limits->maxBodySize - responseBody.size()) {
    abortReason = bodyLimitText();
    return false;
  }
  responseBody.append(data, size);
  return true;
}

std::string Hop::bodyLimitText() const {
  return fmt::format("Response body exceeds the limit of {} bytes{}", limits->maxBodySize,
                     inflater ? " once inflated" : "");
}

void Hop::activity() { lastActivity = Timing::now(); }

void Hop::written() {
  requestWritten = !body || bodySent >= body->size();
  activity();
}

namespace {

std::optional<long long> digitsValue(std::string_view text) {
  if (text.empty()) return std::nullopt;
  long long v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || p != text.data() + text.size() || v < 0) return std::nullopt;
  return v;
}

bool promisesBody(const std::string& method, int code, const HttpHeaders& headers) {
  if (method == "HEAD") return false;
  if ((code < 100 || code >= 200) && code != 204 && code != 304) return true;
  auto length = headers.get("Content-Length");
  auto encoding = headers.get("Transfer-Encoding");
  return (length && length != "-1") || (encoding && util::equalsIgnoreCase(*encoding, "chunked"));
}

}  // namespace

bool unzipsBody(const Hop& hop) {
  auto encoding = hop.responseHeaders.get("Content-Encoding");
  return hop.transparentGzip && encoding && util::equalsIgnoreCase(*encoding, "gzip") &&
         promisesBody(hop.method, hop.code, hop.responseHeaders);
}

bool isRedirect(int code) { return (code >= 300 && code <= 303) || code == 307 || code == 308; }

// One retry of a 408 that asks for no delay and of a 503 that says "Retry-After: 0".
bool retriesSameUrl(const Hop& hop) {
  auto retryAfter = hop.responseHeaders.get("Retry-After");
  switch (hop.code) {
    case 408:
      return hop.priorCode != 408 && (!retryAfter || digitsValue(*retryAfter) == 0);
    case 503:
      return hop.priorCode != 503 && digitsValue(retryAfter.value_or("")) == 0;
    default:
      return false;
  }
}

namespace {

// Whether this final head leads to another hop (or to a failure), so that its body is not ours.
bool followsUp(const Hop& hop) {
  if (isRedirect(hop.code)) return hop.responseHeaders.contains("Location");
  return hop.code == 407 || retriesSameUrl(hop);
}

int onResolverStart(void*, void*, void* user) {
  auto* hop = static_cast<Hop*>(user);
  if (!hop->literalHost) {
    hop->resolving = true;
    hop->listener->dnsStart(hop->call);
  }
  return 0;
}

int onSocket(void* user, curl_socket_t, curlsocktype purpose) {
  auto* hop = static_cast<Hop*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKOPT_OK;
  if (hop->resolving) {
    hop->resolving = false;
    hop->listener->dnsEnd(hop->call);
  }
  hop->newConnection = true;
  hop->listener->connectStart(hop->call);
  hop->activity();
  return CURL_SOCKOPT_OK;
}

int onPrereq(void* user, char*, char*, int, int) {
  auto* hop = static_cast<Hop*>(user);
  if (hop->newConnection) {
    hop->newConnection = false;
    hop->listener->connectEnd(hop->call);
  }
  hop->requestStarted = true;
  hop->activity();
  hop->listener->requestHeadersStart(hop->call);
  return CURL_PREREQFUNC_OK;
}

int onDebug(CURL*, curl_infotype type, char*, size_t size, void* user) {
  auto* hop = static_cast<Hop*>(user);
  switch (type) {
    case CURLINFO_HEADER_OUT:
      hop->written();
      hop->listener->requestHeadersEnd(hop->call);
      break;
    case CURLINFO_DATA_OUT:
      hop->bodySent += size;
      hop->written();
      if (hop->body && hop->bodySent >= hop->body->size()) hop->listener->requestBodyEnd(hop->call);
      break;
    case CURLINFO_HEADER_IN:
    case CURLINFO_DATA_IN:
      hop->activity();
      break;
    default:
      break;
  }
  return 0;
}

// A final head has been read: stamps it, and decides whether its body is the call's answer,
// kept and inflated, and whether its announced length may be buffered (false aborts the hop).
bool headRead(Hop& hop) {
  hop.headComplete = true;
  hop.listener->responseHeadersStart(hop.call);
  hop.listener->responseHeadersEnd(hop.call);
  bool answer = !followsUp(hop);
  hop.keepBody = answer && hop.limits->keepBody;
  hop.inflater.reset();
  if (answer && unzipsBody(hop)) hop.inflater = std::make_unique<GzipInflater>();
  // Only a body that is buffered as announced is limited: a HEAD or 204 answer carries none.
  if (!answer || !promisesBody(hop.method, hop.code, hop.responseHeaders) || hop.inflater) {
    return true;
  }
  auto length = hop.responseHeaders.get("Content-Length");
  if (!length) return true;
  auto value = digitsValue(util::trim(*length));
  if (value && *value > std::numeric_limits<std::int32_t>::max()) {
    hop.abortReason = fmt::format("Cannot buffer entire body for content length: {}", *value);
    return false;
  }
  if (value && hop.keepBody && static_cast<std::uint64_t>(*value) > hop.limits->maxBodySize) {
    hop.abortReason = hop.bodyLimitText();
    return false;
  }
  return true;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  hop->activity();
  if (line.starts_with("HTTP/")) {
    // A new head: an interim 1xx head is replaced by the one that follows.
    hop->responseHeaders.clear();
    hop->headComplete = false;
    std::size_t sp = line.find(' ');
    hop->code = 0;
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1, 3);
      std::from_chars(rest.data(), rest.data() + rest.size(), hop->code);
    }
    return n;
  }
  if (line == "\r\n" || line == "\n") {
    bool finalHead = hop->code >= 200 || hop->code == 101 || hop->code < 100;
    return !finalHead || headRead(*hop) ? n : 0;
  }
  if (line.front() == ' ' || line.front() == '\t') {  // an obsolete folded continuation
    hop->responseHeaders.appendToLast(util::trim(line));
    return n;
  }
  std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    hop->responseHeaders.add(std::string(util::trim(line.substr(0, colon))),
                             std::string(util::trim(line.substr(colon + 1))));
  }
  return n;
}

size_t onWrite(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  std::size_t n = size * count;
  hop->activity();
  if (!hop->inflater) return hop->take(data, n) ? n : 0;
  std::string error;
  auto sink = [hop](const char* piece, std::size_t length) { return hop->take(piece, length); };
  if (hop->inflater->feed(std::string_view(data, n), sink, error)) return n;
  if (hop->abortReason.empty()) hop->abortReason = std::move(error);
  return 0;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* hop = static_cast<Hop*>(user);
  if (hop->callDeadline != 0 && Timing::now() > hop->callDeadline) {
    hop->abortReason = fmt::format("Call timed out after {} ms", hop->limits->callTimeout.count());
    return 1;
  }
  if (!hop->requestStarted) return 0;  // connecting: curl's own connect time-out applies
  auto limit = hop->requestWritten ? hop->settings->readTimeout : hop->settings->writeTimeout;
  std::int64_t idle = Timing::now() - hop->lastActivity;
  if (idle > std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count()) {
    hop->abortReason = hop->requestWritten
                           ? fmt::format("Read timed out after {} ms", limit.count())
                           : fmt::format("Write timed out after {} ms", limit.count());
    return 1;
  }
  return 0;
}

}  // namespace

void attachHopCallbacks(CURL* easy, Hop& hop) {
  curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, &onResolverStart);
  curl_easy_setopt(easy, CURLOPT_RESOLVER_START_DATA, &hop);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &onSocket);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &hop);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &onPrereq);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &hop);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);  // the debug stream shows when bytes are written
  curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &onDebug);
  curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &hop);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &hop);
}

}  // namespace sondex::client::http
