// The probe client on libcurl.
//
// curl runs each hop (one request and its response) of a call; this file decides what follows:
// a redirect (300-303, 307, 308 with a usable Location), one retry of a 408 or of a 503 that
// says "Retry-After: 0", a failure for 407. Every hop reuses the call's easy handle, reset and
// configured again, so the shared pool hands back the connection of the previous hop. What curl
// reports during a hop, phase events and limits included, is read in probe_http_hop.cpp.
#include "client/http/probe_http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <new>

#include "client/http/connection_share.hpp"
#include "client/http/curl_setup.hpp"
#include "client/http/probe_http_hop.hpp"
#include "client/http/url_parts.hpp"
#include "client/version.hpp"

namespace sondex::client::http {
namespace {

using Hop = ProbeHttpClient::Call::Hop;

const char* const kRedirectLocationSchemes[] = {"http://", "https://"};

// The request head of `hop`: the definition's headers, then the client's defaults for names it
// does not set, then blanks for curl's own defaults that this client does not send.
CurlSlist requestHeaderList(Hop& hop) {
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
  if (!sent.contains("User-Agent")) sent.add("User-Agent", ProbeHttpClient::userAgent());
  CurlSlist list;
  auto addLine = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next == nullptr) throw std::bad_alloc();
    if (!list) list.reset(next);  // curl appends at the tail: only the first line makes the head
  };
  // "Name;" sends a header with an empty value; "Name:" removes a header of curl's own.
  for (const auto& [name, value] : sent) {
    addLine(value.empty() ? fmt::format("{};", name) : fmt::format("{}: {}", name, value));
  }
  if (!sent.contains("Accept")) addLine("Accept:");
  if (!sent.contains("Expect")) addLine("Expect:");
  return list;
}

// The method of `hop` and its body, as curl is told them.
void setMethod(CURL* easy, const Hop& hop) {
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
}

// Where a redirect of `hop` leads: its Location resolved by curl, when that is an http(s) URL
// this client can send.
std::optional<std::string> redirectTarget(CURL* easy, const Hop& hop) {
  char* location = nullptr;
  if (!hop.responseHeaders.contains("Location") ||
      curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
      location == nullptr) {
    return std::nullopt;
  }
  std::string target(location);
  bool httpScheme =
      std::any_of(std::begin(kRedirectLocationSchemes), std::end(kRedirectLocationSchemes),
                  [&](const char* p) { return target.starts_with(p); });
  if (!httpScheme) return std::nullopt;
  try {
    return HttpRequest::normalizeUrl(target);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

// Rewrites the request of `hop` for following its redirect to `target`. 307 and 308 keep method
// and body, PROPFIND keeps both on any redirect; other methods that may carry a body become a
// GET without one. "Authorization" goes only to the server it was first sent to.
void redirectRequest(Hop& hop, const std::string& target) {
  bool permitsBody = hop.method != "GET" && hop.method != "HEAD";
  bool maintainBody = hop.method == "PROPFIND" || hop.code == 307 || hop.code == 308;
  if (permitsBody && !maintainBody) {
    hop.method = "GET";
    hop.body.reset();
    hop.headers.removeAll("Transfer-Encoding");
    hop.headers.removeAll("Content-Length");
    hop.headers.removeAll("Content-Type");
  }
  UrlParts from = urlParts(hop.url), to = urlParts(target);
  if (from.scheme != to.scheme || from.host != to.host || from.port != to.port) {
    hop.headers.removeAll("Authorization");
  }
}

}  // namespace

const std::string& ProbeHttpClient::userAgent() {
  // Built on the first call and kept until the process ends, so the returned reference stays
  // valid.
  static const std::string ua = std::string("sondex-client/") + SONDEX_VERSION;
  return ua;
}

ProbeHttpClient::ProbeHttpClient(ProbeHttpEventListener& listener, ProbeHttpSettings settings)
    : listener_(listener), settings_(std::move(settings)) {
  initCurlOnce();
  share_ = std::make_unique<ConnectionShare>();
}

ProbeHttpClient::~ProbeHttpClient() = default;

std::unique_ptr<ProbeHttpClient::Call> ProbeHttpClient::newCall(HttpRequest request,
                                                                CallLimits limits) {
  return std::unique_ptr<Call>(new Call(*this, std::move(request), limits));
}

ProbeHttpClient::Call::Call(ProbeHttpClient& client, HttpRequest request, CallLimits limits)
    : client_(client), request_(std::move(request)), limits_(limits) {}

ProbeHttpClient::Call::~Call() = default;

// Configures the easy handle for `hop`; the returned header list must outlive the transfer.
CurlSlist ProbeHttpClient::Call::configure(Hop& hop) {
  CURL* easy = easy_.get();
  const ProbeHttpSettings& s = client_.settings_;
  CurlSlist headerList = requestHeaderList(hop);
  curl_easy_reset(easy);
  curl_easy_setopt(easy, CURLOPT_SHARE, client_.share_->handle());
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
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, hop.errorBuffer);
  setMethod(easy, hop);
  attachHopCallbacks(easy, hop);
  return headerList;
}

// Runs the transfer of `hop`. Fails with HttpIoException when no final head arrived, and for a
// 407; returns why the body broke after the head, or nothing.
std::string ProbeHttpClient::Call::perform(Hop& hop) {
  hop.activity();
  CURLcode rc = curl_easy_perform(easy_.get());
  std::string failure;
  if (rc != CURLE_OK) {
    failure = !hop.abortReason.empty()     ? hop.abortReason
              : hop.errorBuffer[0] != '\0' ? std::string(hop.errorBuffer)
                                           : std::string(curl_easy_strerror(rc));
    if (!hop.headComplete) throw HttpIoException(failure);
  }
  if (hop.code == 407) {
    throw HttpIoException("Received HTTP_PROXY_AUTH (407) code while not using proxy");
  }
  return failure;
}

// Decides the follow-up of a final head: a redirect or a retry turns `hop` into the next hop
// and returns true; false leaves the call's answer in `hop`. A failure while reading the body
// of a response that is followed up does not matter: its body is thrown away.
bool ProbeHttpClient::Call::nextHop(Hop& hop) {
  std::optional<std::string> next;
  if (isRedirect(hop.code)) {
    next = redirectTarget(easy_.get(), hop);
    if (next) redirectRequest(hop, *next);
  } else if (retriesSameUrl(hop)) {
    next = hop.url;
  }
  if (!next) return false;
  hop.url = std::move(*next);
  hop.priorCode = hop.code;
  return true;
}

// Hands the answer out: status, protocol and headers, then its body (stamping the body's end)
// or the failure that broke it.
void ProbeHttpClient::Call::finish(Hop& hop, const std::string& failure, HttpResponse& out) {
  out.code_ = hop.code;
  long version = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_HTTP_VERSION, &version);
  out.protocol_ = version == CURL_HTTP_VERSION_2_0   ? "HTTP/2"
                  : version == CURL_HTTP_VERSION_1_0 ? "HTTP/1.0"
                                                     : "HTTP/1.1";
  bool unzip = unzipsBody(hop);
  out.headers_ = std::move(hop.responseHeaders);
  if (!failure.empty()) {
    out.bodyError_ = std::make_exception_ptr(HttpIoException(failure));
    return;
  }
  if (unzip) {
    out.headers_.removeAll("Content-Encoding");
    out.headers_.removeAll("Content-Length");
    if (hop.inflater && !hop.inflater->complete()) {
      out.bodyError_ = std::make_exception_ptr(HttpIoException("gzip: unexpected end of stream"));
      return;
    }
  }
  client_.listener_.responseBodyEnd(this);
  out.body_ = std::move(hop.responseBody);
}

// Runs one hop; returns true when `out` holds the final response, false when `hop` has been
// turned into the next hop.
bool ProbeHttpClient::Call::performHop(Hop& hop, HttpResponse& out) {
  hop.restart();
  CurlSlist headerList = configure(hop);
  std::string failure = perform(hop);
  if (nextHop(hop)) return false;
  finish(hop, failure, out);
  return true;
}

HttpResponse ProbeHttpClient::Call::execute() {
  if (executed_) throw std::logic_error("Already Executed");
  executed_ = true;
  client_.listener_.callStart(this);
  easy_.reset(curl_easy_init());
  if (!easy_) throw HttpIoException("curl_easy_init failed");

  Hop hop(*this);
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
