// The probe client on libcurl.
//
// curl runs each hop (one request and its response) of a call; this file decides what follows:
// a redirect (300-303, 307, 308 with a usable Location), one retry of a 408 or of a 503 that
// says "Retry-After: 0", a failure for 407. Every hop reuses the call's easy handle, reset and
// configured again, so the shared pool hands back the connection of the previous hop.
//
// Phase events come from curl callbacks: resolver start (dnsStart, skipped for an IP literal),
// the socket option callback of a new socket (dnsEnd once per lookup, connectStart), the
// pre-request callback (connectEnd for a new connection, requestHeadersStart), the debug stream
// (request head and body bytes written), the blank line closing a final response head (response
// head read), and the return of curl_easy_perform (body read, call end).
//
// curl has no per-read time-out, so the progress callback enforces the read and write limits
// from the last byte seen in either direction, and the limit of the whole call; the connect
// limit is curl's own. The final answer's body is kept only when the caller wants it, up to
// its limit, and a gzip body is inflated as it arrives, so that neither a long body nor a
// compression bomb is ever held whole.
#include "client/http/probe_http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>

#include "client/http/curl_setup.hpp"
#include "client/util/text.hpp"
#include "client/version.hpp"

namespace sondex::client::http {
namespace {

bool isTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::strchr("-!#$%&'*+.^_`{|}~", c) != nullptr;
}

// The code point starting at byte `i` of UTF-8 text, for error messages.
unsigned codePointAt(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  unsigned cp = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra && i + k < s.size(); ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  return cp;
}

// Header values that must not appear in error texts.
bool isSensitiveHeader(std::string_view name) {
  return util::equalsIgnoreCase(name, "Authorization") || util::equalsIgnoreCase(name, "Cookie") ||
         util::equalsIgnoreCase(name, "Proxy-Authorization") ||
         util::equalsIgnoreCase(name, "Set-Cookie");
}

bool isIpLiteral(std::string_view host) {
  if (!host.empty() && host.front() == '[') return true;
  int parts = 0;
  std::size_t digits = 0;
  for (char c : host) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      ++digits;
    } else {
      return false;
    }
  }
  return digits > 0 && parts == 3;
}

struct UrlHandle {
  CURLU* u = curl_url();
  ~UrlHandle() { curl_url_cleanup(u); }
  std::string get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(u, part, &out, flags) != CURLUE_OK || out == nullptr) return {};
    std::string s(out);
    curl_free(out);
    return s;
  }
};

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;  // as curl gives it, with the default filled in
};

UrlParts urlParts(const std::string& url) {
  UrlHandle h;
  curl_url_set(h.u, CURLUPART_URL, url.c_str(), 0);
  return {h.get(CURLUPART_SCHEME), h.get(CURLUPART_HOST),
          h.get(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

std::optional<long long> digitsValue(std::string_view text) {
  if (text.empty()) return std::nullopt;
  long long v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || p != text.data() + text.size() || v < 0) return std::nullopt;
  return v;
}

/// Inflates a gzip body as it arrives, so that only what is kept of it is ever held. The stream
/// ends at the gzip trailer; bytes after it are ignored. Used on the thread of its call.
class GzipInflater {
 public:
  GzipInflater() { ready_ = inflateInit2(&z_, 15 + 16) == Z_OK; }
  ~GzipInflater() {
    if (ready_) inflateEnd(&z_);
  }
  GzipInflater(const GzipInflater&) = delete;
  GzipInflater& operator=(const GzipInflater&) = delete;

  /// Inflates `data`, handing each piece to `sink(const char*, size_t)`, which returns false to
  /// stop. Returns false when it stopped or the data is broken (then `error` says why).
  template <class Sink>
  bool feed(std::string_view data, Sink&& sink, std::string& error) {
    if (!ready_) {
      error = "gzip: cannot start inflater";
      return false;
    }
    if (ended_ || data.empty()) return true;
    started_ = true;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z_.avail_in = static_cast<uInt>(data.size());
    do {
      z_.next_out = reinterpret_cast<Bytef*>(buffer_);
      z_.avail_out = sizeof buffer_;
      int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        error = std::string("gzip: ") + (z_.msg ? z_.msg : "bad data");
        return false;
      }
      std::size_t produced = sizeof buffer_ - z_.avail_out;
      if (produced > 0 && !sink(buffer_, produced)) return false;
      if (rc == Z_BUF_ERROR) break;  // wants more input
    } while (!ended_ && (z_.avail_in > 0 || z_.avail_out == 0));
    return true;
  }

  /// Whether the body ended where the gzip stream does (an empty body counts as complete).
  bool complete() const { return ended_ || !started_; }

 private:
  z_stream z_{};
  bool ready_ = false;
  bool started_ = false;
  bool ended_ = false;
  char buffer_[16384];
};

const char* const kRedirectLocationSchemes[] = {"http://", "https://"};

}  // namespace

// ---- requests ----

void HttpRequest::checkHeaderName(std::string_view name) {
  if (name.empty()) throw std::invalid_argument("name is empty");
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c < '\x21' || c > '\x7e') {
      throw std::invalid_argument(fmt::format("Unexpected char 0x{:02x} at {} in header name: {}",
                                              codePointAt(name, i), i, name));
    }
  }
}

void HttpRequest::checkHeaderValue(std::string_view value, std::string_view name) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c != '\t' && (c < '\x20' || c > '\x7e')) {
      throw std::invalid_argument(
          fmt::format("Unexpected char 0x{:02x} at {} in {} value{}", codePointAt(value, i), i,
                      name, isSensitiveHeader(name) ? std::string() : fmt::format(": {}", value)));
    }
  }
}

void HttpRequest::checkMediaType(std::string_view text) {
  auto token = [&](std::size_t& i) {
    std::size_t start = i;
    while (i < text.size() && isTokenChar(text[i])) ++i;
    return i > start;
  };
  std::size_t i = 0;
  if (!token(i) || i >= text.size() || text[i] != '/' || (++i, !token(i))) {
    throw std::invalid_argument(fmt::format("No subtype found for: \"{}\"", text));
  }
  while (i < text.size()) {
    std::size_t paramStart = i;
    auto bad = [&] {
      throw std::invalid_argument(
          fmt::format("Parameter is not formatted correctly: \"{}\" for: \"{}\"",
                      text.substr(paramStart), text));
    };
    if (text[i] != ';') bad();
    ++i;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size() || text[i] == ';') continue;  // "; " with no parameter is allowed
    if (!token(i) || i >= text.size() || text[i] != '=') bad();
    ++i;
    if (i < text.size() && text[i] == '"') {
      std::size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos) bad();
      i = close + 1;
    } else if (!token(i)) {
      bad();
    }
  }
}

std::string HttpRequest::normalizeUrl(std::string_view url) {
  UrlHandle h;
  std::string text(url);
  // curl's encoder writes a space in the query as '+', which servers read as a plus sign, and
  // refuses one in the fragment.
  if (std::size_t start = text.find_first_of("?#"); start != std::string::npos) {
    for (std::size_t i = text.size(); i-- > start;) {
      if (text[i] == ' ') text.replace(i, 1, "%20");
    }
  }
  CURLUcode rc = curl_url_set(h.u, CURLUPART_URL, text.c_str(), CURLU_URLENCODE);
  if (rc != CURLUE_OK) {
    throw std::invalid_argument(fmt::format("Invalid URL \"{}\": {}", url, curl_url_strerror(rc)));
  }
  std::string scheme = h.get(CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") {
    throw std::invalid_argument(
        fmt::format("Expected URL scheme 'http' or 'https' but was '{}' in \"{}\"", scheme, url));
  }
  std::string host = util::toLowerAscii(h.get(CURLUPART_HOST));
  if (host.empty()) throw std::invalid_argument(fmt::format("Invalid URL host: \"{}\"", url));
  curl_url_set(h.u, CURLUPART_HOST, host.c_str(), 0);
  curl_url_set(h.u, CURLUPART_FRAGMENT, nullptr, 0);  // never sent
  return h.get(CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
}

HttpRequest HttpRequest::create(std::string method, std::string_view url,
                                const std::vector<HttpHeaders::Entry>& headers,
                                std::optional<std::string> body, std::string contentType) {
  if (method.empty()) throw std::invalid_argument("method must not be empty");
  bool mustNotHaveBody = method == "GET" || method == "HEAD";
  bool mustHaveBody = method == "POST" || method == "PUT" || method == "PATCH" ||
                      method == "PROPPATCH" || method == "REPORT";
  if (body && mustNotHaveBody) {
    throw std::invalid_argument(fmt::format("method {} must not have a request body.", method));
  }
  if (!body && mustHaveBody) {
    throw std::invalid_argument(fmt::format("method {} must have a request body.", method));
  }
  if (body) checkMediaType(contentType);
  HttpRequest r;
  r.url_ = normalizeUrl(url);
  for (const auto& [name, value] : headers) {
    checkHeaderName(name);
    checkHeaderValue(value, name);
    r.headers_.add(name, std::string(util::trim(value)));
  }
  r.method_ = std::move(method);
  r.body_ = std::move(body);
  if (r.body_) r.contentType_ = std::move(contentType);
  return r;
}

// ---- the client ----

struct ShareLocks {
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<ProbeHttpClient*>(self)->shareMutexes_[data & 7].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<ProbeHttpClient*>(self)->shareMutexes_[data & 7].unlock();
  }
};

const std::string& ProbeHttpClient::userAgent() {
  static const std::string ua = std::string("sondex-client/") + SONDEX_VERSION;
  return ua;
}

ProbeHttpClient::ProbeHttpClient(ProbeHttpEventListener& listener, ProbeHttpSettings settings)
    : listener_(listener), settings_(std::move(settings)) {
  initCurlOnce();
  CURLSH* share = curl_share_init();
  if (share == nullptr) throw std::runtime_error("curl_share_init failed");
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &ShareLocks::lock);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &ShareLocks::unlock);
  curl_share_setopt(share, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  share_ = share;
}

ProbeHttpClient::~ProbeHttpClient() { curl_share_cleanup(static_cast<CURLSH*>(share_)); }

std::unique_ptr<ProbeHttpClient::Call> ProbeHttpClient::newCall(HttpRequest request,
                                                                CallLimits limits) {
  return std::unique_ptr<Call>(new Call(*this, std::move(request), limits));
}

// The state of one hop; curl's callbacks see it through their user pointer.
struct ProbeHttpClient::Call::Hop {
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
  bool take(const char* data, std::size_t size) {
    if (!keepBody) return true;
    if (size > limits->maxBodySize - responseBody.size()) {
      abortReason = bodyLimitText();
      return false;
    }
    responseBody.append(data, size);
    return true;
  }
  std::string bodyLimitText() const {
    return fmt::format("Response body exceeds the limit of {} bytes{}", limits->maxBodySize,
                       inflater ? " once inflated" : "");
  }

  void activity() { lastActivity = Timing::now(); }
  void written() {
    requestWritten = !body || bodySent >= body->size();
    activity();
  }
};

namespace {

using Hop = ProbeHttpClient::Call::Hop;  // NOLINT

}  // namespace

ProbeHttpClient::Call::Call(ProbeHttpClient& client, HttpRequest request, CallLimits limits)
    : client_(client), request_(std::move(request)), limits_(limits) {}

ProbeHttpClient::Call::~Call() {
  if (easy_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(easy_));
}

namespace {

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

bool promisesBody(const std::string& method, int code, const HttpHeaders& headers) {
  if (method == "HEAD") return false;
  if ((code < 100 || code >= 200) && code != 204 && code != 304) return true;
  auto length = headers.get("Content-Length");
  auto encoding = headers.get("Transfer-Encoding");
  return (length && length != "-1") || (encoding && util::equalsIgnoreCase(*encoding, "chunked"));
}

// Whether the body is undone by this client, so that its announced length is not what is kept.
bool unzipsBody(const Hop& hop) {
  auto encoding = hop.responseHeaders.get("Content-Encoding");
  return hop.transparentGzip && encoding && util::equalsIgnoreCase(*encoding, "gzip") &&
         promisesBody(hop.method, hop.code, hop.responseHeaders);
}

bool isRedirect(int code) { return (code >= 300 && code <= 303) || code == 307 || code == 308; }

// Whether this final head is sent again unchanged: one retry of a 408 that asks for no delay and
// of a 503 that says "Retry-After: 0".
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

// Whether this final head leads to another hop (or to a failure), so that its body is not ours.
bool followsUp(const Hop& hop) {
  if (isRedirect(hop.code)) return hop.responseHeaders.contains("Location");
  return hop.code == 407 || retriesSameUrl(hop);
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
    if (hop->code >= 200 || hop->code == 101 || hop->code < 100) {
      hop->headComplete = true;
      hop->listener->responseHeadersStart(hop->call);
      hop->listener->responseHeadersEnd(hop->call);
      bool answer = !followsUp(*hop);
      hop->keepBody = answer && hop->limits->keepBody;
      hop->inflater.reset();
      if (answer && unzipsBody(*hop)) hop->inflater = std::make_unique<GzipInflater>();
      // Only a body that is buffered as announced is limited: a HEAD or 204 answer carries none.
      if (answer && promisesBody(hop->method, hop->code, hop->responseHeaders) && !hop->inflater) {
        if (auto length = hop->responseHeaders.get("Content-Length")) {
          auto value = digitsValue(util::trim(*length));
          if (value && *value > std::numeric_limits<std::int32_t>::max()) {
            hop->abortReason =
                fmt::format("Cannot buffer entire body for content length: {}", *value);
            return 0;
          }
          if (value && hop->keepBody &&
              static_cast<std::uint64_t>(*value) > hop->limits->maxBodySize) {
            hop->abortReason = hop->bodyLimitText();
            return 0;
          }
        }
      }
    }
    return n;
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

// Runs one hop; returns true when `out` holds the final response, false when `hop` has been
// turned into the next hop.
bool ProbeHttpClient::Call::performHop(Hop& hop, HttpResponse& out) {
  CURL* easy = static_cast<CURL*>(easy_);
  curl_easy_reset(easy);
  const ProbeHttpSettings& s = client_.settings_;

  hop.literalHost = isIpLiteral(urlParts(hop.url).host);
  hop.resolving = hop.newConnection = hop.requestStarted = hop.requestWritten = false;
  hop.bodySent = 0;
  hop.abortReason.clear();
  hop.code = 0;
  hop.headComplete = false;
  hop.responseHeaders.clear();
  hop.keepBody = false;
  hop.inflater.reset();
  hop.responseBody.clear();
  hop.errorBuffer[0] = '\0';

  // Request headers: the definition's, then the client's defaults for names it does not set.
  HttpHeaders sent = hop.headers;
  if (hop.body) {
    sent.removeAll("Content-Type");
    sent.removeAll("Content-Length");
    sent.removeAll("Transfer-Encoding");
    sent.add("Content-Type", hop.contentType);
  }
  if (!sent.contains("Connection")) sent.add("Connection", "Keep-Alive");
  hop.transparentGzip = !sent.contains("Accept-Encoding") && !sent.contains("Range");
  if (hop.transparentGzip) sent.add("Accept-Encoding", "gzip");
  if (!sent.contains("User-Agent")) sent.add("User-Agent", userAgent());
  struct SList {
    curl_slist* list = nullptr;
    ~SList() { curl_slist_free_all(list); }
  } headerList;
  auto addLine = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headerList.list, line.c_str());
    if (next == nullptr) throw std::bad_alloc();
    headerList.list = next;
  };
  // "Name;" sends a header with an empty value; "Name:" removes a header of curl's own.
  for (const auto& [name, value] : sent) addLine(value.empty() ? name + ";" : name + ": " + value);
  // curl's own defaults that this client does not send.
  if (!sent.contains("Accept")) addLine("Accept:");
  if (!sent.contains("Expect")) addLine("Expect:");

  curl_easy_setopt(easy, CURLOPT_SHARE, static_cast<CURLSH*>(client_.share_));
  curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);  // a new connection looks its host up
  curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, static_cast<long>(s.maxIdleConnections));
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(s.keepAlive.count()));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connectTimeout.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  useTrustedRoots(easy, s.caFile, s.caDir);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.list);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, hop.errorBuffer);

  if (hop.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (hop.body) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, hop.body->data());
    if (hop.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (hop.method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }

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

  hop.activity();
  CURLcode rc = curl_easy_perform(easy);
  std::string failure;
  if (rc != CURLE_OK) {
    failure = !hop.abortReason.empty()     ? hop.abortReason
              : hop.errorBuffer[0] != '\0' ? std::string(hop.errorBuffer)
                                           : std::string(curl_easy_strerror(rc));
    if (!hop.headComplete) throw HttpIoException(failure);
  }

  int code = hop.code;
  if (code == 407)
    throw HttpIoException("Received HTTP_PROXY_AUTH (407) code while not using proxy");

  // Follow-ups. A failure while reading the body of a response that is followed up does not
  // matter: its body is thrown away.
  std::optional<std::string> next;
  bool keepMethod = true;
  if (isRedirect(code)) {
    char* location = nullptr;
    if (hop.responseHeaders.contains("Location") &&
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
        location != nullptr) {
      std::string target(location);
      bool httpScheme =
          std::any_of(std::begin(kRedirectLocationSchemes), std::end(kRedirectLocationSchemes),
                      [&](const char* p) { return target.starts_with(p); });
      if (httpScheme) {
        try {
          next = HttpRequest::normalizeUrl(target);
        } catch (const std::invalid_argument&) {
          next.reset();
        }
      }
    }
    keepMethod = code == 307 || code == 308;
  } else if (retriesSameUrl(hop)) {
    next = hop.url;
  }

  if (next) {
    if (code != 408 && code != 503) {
      bool permitsBody = hop.method != "GET" && hop.method != "HEAD";
      if (permitsBody) {
        // 307 and 308 keep method and body; PROPFIND keeps both on any redirect.
        bool maintainBody = hop.method == "PROPFIND" || keepMethod;
        if (!maintainBody) {
          hop.method = "GET";
          hop.body.reset();
          hop.headers.removeAll("Transfer-Encoding");
          hop.headers.removeAll("Content-Length");
          hop.headers.removeAll("Content-Type");
        }
      }
      UrlParts from = urlParts(hop.url), to = urlParts(*next);
      if (from.scheme != to.scheme || from.host != to.host || from.port != to.port) {
        hop.headers.removeAll("Authorization");
      }
    }
    hop.url = *next;
    hop.priorCode = code;
    return false;
  }

  out.code_ = code;
  long version = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
  out.protocol_ = version == CURL_HTTP_VERSION_2_0   ? "HTTP/2"
                  : version == CURL_HTTP_VERSION_1_0 ? "HTTP/1.0"
                                                     : "HTTP/1.1";
  bool unzip = unzipsBody(hop);
  out.headers_ = std::move(hop.responseHeaders);
  if (!failure.empty()) {
    out.bodyError_ = std::make_exception_ptr(HttpIoException(failure));
    return true;
  }
  if (unzip) {
    out.headers_.removeAll("Content-Encoding");
    out.headers_.removeAll("Content-Length");
    if (hop.inflater && !hop.inflater->complete()) {
      out.bodyError_ = std::make_exception_ptr(HttpIoException("gzip: unexpected end of stream"));
      return true;
    }
  }
  client_.listener_.responseBodyEnd(this);
  out.body_ = std::move(hop.responseBody);
  return true;
}

HttpResponse ProbeHttpClient::Call::execute() {
  if (executed_) throw std::logic_error("Already Executed");
  executed_ = true;
  client_.listener_.callStart(this);
  easy_ = curl_easy_init();
  if (easy_ == nullptr) throw HttpIoException("curl_easy_init failed");

  Hop hop;
  hop.call = this;
  hop.listener = &client_.listener_;
  hop.settings = &client_.settings_;
  hop.limits = &limits_;
  if (limits_.callTimeout.count() > 0) {
    hop.callDeadline =
        Timing::now() +
        std::chrono::duration_cast<std::chrono::nanoseconds>(limits_.callTimeout).count();
  }
  hop.method = request_.method_;
  hop.url = request_.url_;
  hop.headers = request_.headers_;
  hop.body = request_.body_;
  hop.contentType = request_.contentType_;

  HttpResponse response;
  int followUps = 0;
  while (!performHop(hop, response)) {
    if (++followUps > client_.settings_.maxFollowUps) {
      throw HttpIoException(fmt::format("Too many follow-up requests: {}", followUps));
    }
  }
  if (!response.bodyError_) client_.listener_.callEnd(this);
  return response;
}

}  // namespace sondex::client::http
