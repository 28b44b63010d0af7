// One GET is one libcurl easy transfer driven through a multi handle, so that the wait for
// data can be bounded by our own read time-out: curl only knows a connect time-out and an
// average-speed limit, and the latter would cut off a service that sends slowly but steadily.
// Redirects are followed here rather than by curl, because only those that keep the scheme
// may be followed.
#include "client/http/rest_util.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "client/http/curl_handles.hpp"
#include "client/http/curl_setup.hpp"
#include "client/http/media_type.hpp"
#include "client/json/json_fields.hpp"
#include "client/util/charset.hpp"
#include "client/util/text.hpp"
#include "client/version.hpp"

namespace sondex::client::http {
namespace {

using Clock = std::chrono::steady_clock;

// What curl's callbacks and the wait loop of `performOnce` share. It lives on that function's
// stack, and the callbacks run inside `curl_multi_perform` on the same thread, so it needs no
// lock.
struct Transfer {
  RestResponse response;
  // Moved forward by each callback; the read time-out counts from here.
  Clock::time_point lastData = Clock::now();
  // While false, the loop does not apply the read time-out and curl's connect time-out alone
  // bounds the wait.
  bool connected = false;
};

// curl hands over one complete header line per call, without a terminating zero. Returning
// anything but the full byte count would make curl abort the transfer.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  t->lastData = Clock::now();
  std::string_view line = util::trim(std::string_view(data, n));
  if (line.starts_with("HTTP/")) {
    // A new status line (an interim 1xx answer came first): start the answer afresh.
    t->response.headers.clear();
    // For "HTTP/1.1 404 Not Found", `rest` is "404 Not Found", the code "404" and the text "Not
    // Found". Without a reason phrase `sp2` is npos, so the code takes all of `rest` and the text
    // stays empty.
    auto sp = line.find(' ');
    std::string_view rest = sp == std::string_view::npos ? "" : line.substr(sp + 1);
    auto sp2 = rest.find(' ');
    const std::string_view code = rest.substr(0, sp2);
    // `from_chars` leaves its target untouched when it finds no number, so without this reset the
    // code of an interim answer could remain.
    t->response.statusCode = 0;
    std::from_chars(code.data(), code.data() + code.size(), t->response.statusCode);
    t->response.statusText =
        sp2 == std::string_view::npos ? "" : std::string(util::trim(rest.substr(sp2 + 1)));
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t->response.headers.add(std::string(util::trim(line.substr(0, colon))),
                            std::string(util::trim(line.substr(colon + 1))));
  }
  return n;
}

// Collects the bytes undecoded; the charset is applied later, in `bodyText`. A return value below
// the received size would abort the transfer.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->lastData = Clock::now();
  t->response.body.append(data, size * count);
  return size * count;
}

// curl calls this once the connection is ready, TLS handshake included, and before the request is
// sent. Restarting the clock here keeps connect time out of the read time-out.
int onConnected(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  t->connected = true;
  t->lastData = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// Other 3xx codes, such as 300 and 304, are not followed and reach the caller as ordinary answers.
bool isFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Rejects a URL before any handle is created, with `invalid_argument` rather than a `RestError`,
// since the caller's input is at fault.
void checkRequestable(const util::Url& url) {
  std::string scheme = url.schemeLower();
  if (!url.isAbsolute()) {
    throw std::invalid_argument(fmt::format("URI is not absolute: \"{}\"", url.toString()));
  }
  if (scheme != "http" && scheme != "https") {
    throw std::invalid_argument(fmt::format("Unsupported URI scheme: \"{}\"", url.toString()));
  }
  if (!url.hasAuthority || url.host.empty()) {
    throw std::invalid_argument(fmt::format("URI has no host: \"{}\"", url.toString()));
  }
}

// One GET of `target` without following redirects.
RestResponse performOnce(const std::string& target, const RestClientOptions& options,
                         std::string& redirectUrl) {
  CurlEasy easy(curl_easy_init());
  CurlMulti multi(curl_multi_init());
  if (!easy || !multi) throw RestIoError("Cannot create an HTTP transfer");
  Transfer t;
  char errorText[CURL_ERROR_SIZE] = {0};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  // Keeps curl from using signals for its time-outs, which would be unsuitable with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  // The empty string also overrides proxy settings from the environment, such as `http_proxy`;
  // leaving the option unset would not.
  curl_easy_setopt(h, CURLOPT_PROXY, "");  // outside services are reached directly
  curl_easy_setopt(h, CURLOPT_USERAGENT, "sondex-client/" SONDEX_VERSION);
  // curl reads 0 as its built-in default time-out, not as "do not wait".
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, onConnected);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);
  useTrustedRoots(h, {}, {});

  curl_multi_add_handle(multi.get(), h);
  bool readTimedOut = false;
  CURLMcode multiResult = CURLM_OK;
  // Starts at 1 so that the transfer is driven at least once; curl then overwrites it.
  int running = 1;
  while (running > 0) {
    multiResult = curl_multi_perform(multi.get(), &running);
    if (multiResult != CURLM_OK) break;
    if (running == 0) break;
    int waitMs = 1000;
    if (t.connected) {
      // With a limit of 5000 ms and data last seen 4800 ms ago, 200 ms are left and the poll waits
      // at most 201. The cast drops fractions, so the extra millisecond avoids waking just short
      // of the deadline. With 4600 ms left, the cap of 1000 applies.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          t.lastData + options.readTimeout - Clock::now());
      // Tested after `curl_multi_perform`, so data that arrived during the last poll has already
      // moved `lastData`.
      if (left.count() <= 0) {
        readTimedOut = true;
        break;
      }
      waitMs = static_cast<int>(std::min<long long>(waitMs, left.count() + 1));
    }
    curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr);
  }
  CURLcode result = CURLE_OK;
  int queued = 0;
  // The multi handle holds one transfer, so at most one result is expected. After an early break
  // there may be none and `result` stays CURLE_OK, which is why the other two failures are tested
  // first below.
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
    if (msg->msg == CURLMSG_DONE) result = msg->data.result;
  }
  // Done before any of the throws below, so that the handle has left the multi handle on every
  // path before both are destroyed.
  curl_multi_remove_handle(multi.get(), h);

  if (multiResult != CURLM_OK) {
    throw RestIoError(fmt::format("I/O error on GET request for \"{}\": {}", target,
                                  curl_multi_strerror(multiResult)));
  }
  if (readTimedOut) {
    throw RestIoError(fmt::format("I/O error on GET request for \"{}\": Read timed out after {} ms",
                                  target, options.readTimeout.count()));
  }
  if (result != CURLE_OK) {
    // The buffer stays empty when curl has no specific message; the general text for the code
    // stands in.
    std::string detail = errorText[0] ? std::string(errorText) : curl_easy_strerror(result);
    throw RestIoError(fmt::format("I/O error on GET request for \"{}\": {}", target,
                                  std::string(util::trim(detail))));
  }
  redirectUrl.clear();
  char* location = nullptr;
  // curl does not follow redirects here but reports the target as an absolute URL. The string
  // belongs to the easy handle, so it is copied before the handle goes away.
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
    redirectUrl = location;
  }
  return std::move(t.response);
}

std::string describeBody(const std::string& body) {
  if (body.empty()) return "[no body]";
  constexpr std::size_t kShown = 200;
  // The cut at 200 bytes may split a multi-byte character, so the text is sanitized after cutting.
  // A body of 1000 bytes shows its first 200 and the total size; one of exactly 200 is shown
  // whole.
  std::string shown = util::Charsets::sanitizeUtf8(body.substr(0, kShown));
  return body.size() > kShown ? fmt::format("\"{}\"... ({} bytes)", shown, body.size())
                              : fmt::format("\"{}\"", shown);
}

// A missing or blank header gives nothing and leaves the default to the caller; a malformed one
// throws.
std::optional<MediaType> contentType(const RestResponse& response) {
  auto header = response.headers.getFirst("Content-Type");
  if (!header || util::trim(*header).empty()) return std::nullopt;
  auto type = MediaType::parse(*header);
  if (!type) throw RestReadError(fmt::format("Invalid Content-Type: \"{}\"", *header));
  return type;
}

}  // namespace

// The base class is initialized first, so the message is built from the arguments before they are
// moved into the members.
RestStatusError::RestStatusError(int statusCode, std::string statusText, HttpHeaders headers,
                                 std::string body)
    : RestError(fmt::format("{} {}: {}", statusCode, statusText, describeBody(body))),
      statusCode_(statusCode),
      statusText_(std::move(statusText)),
      headers_(std::move(headers)),
      body_(std::move(body)) {}

RestClient::RestClient(RestClientOptions options) : options_(options) { initCurlOnce(); }

RestResponse RestClient::exchange(const util::Url& url) const {
  checkRequestable(url);
  std::string target = url.toString();
  std::string scheme = url.schemeLower();
  // `redirects` counts the hops already followed. With a maximum of 20, up to 21 GETs are made,
  // and a further same-scheme redirect in the last answer throws.
  for (int redirects = 0;; ++redirects) {
    std::string next;
    RestResponse response = performOnce(target, options_, next);
    // A redirect status without a target falls through and is returned as the answer.
    if (isFollowedRedirect(response.statusCode) && !next.empty()) {
      util::Url nextUrl = util::Url::parse(next);
      // Compared with the scheme of the first URL. A redirect from https to http, or the reverse,
      // is not followed: its 3xx answer is returned to the caller.
      if (nextUrl.schemeLower() == scheme) {
        if (redirects >= options_.maxRedirects) {
          throw RestIoError(
              fmt::format("Server redirected too many times ({})", options_.maxRedirects));
        }
        target = next;
        continue;
      }
    }
    if (response.statusCode >= 400 && response.statusCode <= 599) {
      throw RestStatusError(response.statusCode, std::move(response.statusText),
                            std::move(response.headers), std::move(response.body));
    }
    return response;
  }
}

std::optional<std::string> RestClient::getForText(const util::Url& uri) const {
  return bodyText(exchange(uri));
}

std::optional<std::string> RestClient::getForText(std::string_view urlTemplate) const {
  return bodyText(exchange(util::Url::fromTemplate(urlTemplate)));
}

std::optional<std::string> RestClient::bodyText(const RestResponse& response) {
  if (response.body.empty()) return std::nullopt;
  std::string charset = "ISO-8859-1";
  if (auto type = contentType(response)) {
    if (auto named = type->charset()) {
      charset = *named;
    } else if (type->isJson()) {
      charset = "UTF-8";
    }
  }
  try {
    return util::Charsets::toUtf8(response.body, charset);
  } catch (const std::exception& e) {
    // Nesting keeps the decoder's exception as the cause while callers need to catch only
    // `RestReadError`.
    std::throw_with_nested(RestReadError(std::string("Cannot decode the answer: ") + e.what()));
  }
}

std::optional<json::JsonValue> RestClient::jsonBody(const RestResponse& response) {
  if (response.body.empty()) return std::nullopt;
  auto type = contentType(response);
  if (!type || !type->isJson()) {
    // A missing content type is refused too, and is reported as application/octet-stream.
    throw RestReadError(fmt::format(
        "Could not extract response: no suitable reader for a record and content type [{}]",
        type ? type->essence() : "application/octet-stream"));
  }
  // The dereference holds because `bodyText` returns nothing only for an empty body, excluded
  // above.
  std::string text = *bodyText(response);
  // The text is UTF-8 by now, so a byte order mark has this form; it is not part of the JSON and
  // must go before the strict parse.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  json::JsonValue value;
  try {
    value = json::parseJson(text, json::JsonReadOptions::strict());
  } catch (const std::exception& e) {
    std::throw_with_nested(RestReadError(std::string("JSON parse error: ") + e.what()));
  }
  // Must precede `requireObject`, so that a JSON null counts as absent instead of failing as a
  // non-object.
  if (value.isNull()) return std::nullopt;
  try {
    json::requireObject(value, "record");
  } catch (const std::exception& e) {
    std::throw_with_nested(RestReadError(std::string("JSON parse error: ") + e.what()));
  }
  return value;
}

const RestClient& RestUtil::client() {
  // Initialization of a local static is thread-safe, so simultaneous first callers get the same
  // client.
  static const RestClient client{RestClientOptions{}};
  return client;
}

}  // namespace sondex::client::http
