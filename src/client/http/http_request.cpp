// Requests of the probe client and the rules they are made under: method and body, media
// type, header names and values, and the URL curl is given.
#include "client/http/http_request.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

#include "client/http/curl_handles.hpp"
#include "client/http/url_parts.hpp"
#include "client/util/text.hpp"

namespace sondex::client::http {
namespace {

bool isTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::strchr("-!#$%&'*+.^_`{|}~", c) != nullptr;
}

// The code point starting at byte `i` of UTF-8 text, for error messages.
unsigned codePointAt(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  // Number of continuation bytes the lead byte announces; a stray continuation byte announces none
  // and is reported as its own value.
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  // Drops the length bits of the lead byte. For "é" (C3 A9), extra is 1 and the mask 0x1F, leaving
  // 0x03; the loop then gives (0x03 << 6) | 0x29 = 0xE9.
  unsigned cp = extra == 0 ? b : b & (0x3F >> extra);
  // Stops at the end of the text, so a truncated character gives a partial value instead of a read
  // past the end.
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

}  // namespace

void HttpRequest::checkHeaderName(std::string_view name) {
  if (name.empty()) throw std::invalid_argument("name is empty");
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // Also refuses space and every byte from 0x80 up, whether char is signed (then negative, below
    // 0x21) or unsigned (then above 0x7e). The scan stops at the first such byte, which in valid
    // UTF-8 is a lead byte, as codePointAt expects.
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
      // For a sensitive header the message keeps the position and the offending character but
      // leaves out the value.
      throw std::invalid_argument(
          fmt::format("Unexpected char 0x{:02x} at {} in {} value{}", codePointAt(value, i), i,
                      name, isSensitiveHeader(name) ? std::string() : fmt::format(": {}", value)));
    }
  }
}

void HttpRequest::checkMediaType(std::string_view text) {
  // Moves `i` past a run of token characters and returns false when there is none, so an empty
  // type, subtype or parameter name fails.
  auto token = [&](std::size_t& i) {
    std::size_t start = i;
    while (i < text.size() && isTokenChar(text[i])) ++i;
    return i > start;
  };
  std::size_t i = 0;
  // The comma expression steps over the slash before the subtype is read; "text/" fails there
  // because no token follows.
  if (!token(i) || i >= text.size() || text[i] != '/' || (++i, !token(i))) {
    throw std::invalid_argument(fmt::format("No subtype found for: \"{}\"", text));
  }
  while (i < text.size()) {
    std::size_t paramStart = i;
    // Always throws, so the code after each check can rely on what was checked.
    auto bad = [&] {
      throw std::invalid_argument(
          fmt::format("Parameter is not formatted correctly: \"{}\" for: \"{}\"",
                      text.substr(paramStart), text));
    };
    if (text[i] != ';') bad();
    ++i;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // Leaves `i` on the next ';', where the following round starts: "a/b;;c=d" passes, with the
    // first ';' counted as an empty parameter.
    if (i >= text.size() || text[i] == ';') continue;  // "; " with no parameter is allowed
    if (!token(i) || i >= text.size() || text[i] != '=') bad();
    ++i;
    if (i < text.size() && text[i] == '"') {
      std::size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos) bad();
      // Continues after the closing quote; the next round then demands a ';' or the end of the
      // text.
      i = close + 1;
    } else if (!token(i)) {
      bad();
    }
  }
}

std::string HttpRequest::normalizeUrl(std::string_view url) {
  CurlUrl h(curl_url());
  std::string text(url);
  // curl's encoder writes a space in the query as '+', which servers read as a plus sign, and
  // refuses one in the fragment.
  if (std::size_t start = text.find_first_of("?#"); start != std::string::npos) {
    // Runs from the end backwards, so growing the text by two bytes per replacement does not shift
    // the positions still to visit.
    for (std::size_t i = text.size(); i-- > start;) {
      if (text[i] == ' ') text.replace(i, 1, "%20");
    }
  }
  CURLUcode rc = curl_url_set(h.get(), CURLUPART_URL, text.c_str(), CURLU_URLENCODE);
  if (rc != CURLUE_OK) {
    throw std::invalid_argument(fmt::format("Invalid URL \"{}\": {}", url, curl_url_strerror(rc)));
  }
  // Checked on the parsed URL, so the comparison sees the scheme as curl stores it, not as the
  // caller typed it.
  std::string scheme = urlPart(h.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") {
    throw std::invalid_argument(
        fmt::format("Expected URL scheme 'http' or 'https' but was '{}' in \"{}\"", scheme, url));
  }
  std::string host = util::toLowerAscii(urlPart(h.get(), CURLUPART_HOST));
  if (host.empty()) throw std::invalid_argument(fmt::format("Invalid URL host: \"{}\"", url));
  // Written back so that the URL put together below carries the lower-case host.
  curl_url_set(h.get(), CURLUPART_HOST, host.c_str(), 0);
  curl_url_set(h.get(), CURLUPART_FRAGMENT, nullptr, 0);  // never sent
  return urlPart(h.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
}

HttpRequest HttpRequest::create(std::string method, std::string_view url,
                                const std::vector<HttpHeaders::Entry>& headers,
                                std::optional<std::string> body, std::string contentType) {
  if (method.empty()) throw std::invalid_argument("method must not be empty");
  // Methods in neither group, such as "DELETE", may come with or without a body. An empty string
  // still counts as a body, so a "POST" with one passes.
  bool mustNotHaveBody = method == "GET" || method == "HEAD";
  bool mustHaveBody = method == "POST" || method == "PUT" || method == "PATCH" ||
                      method == "PROPPATCH" || method == "REPORT";
  if (body && mustNotHaveBody) {
    throw std::invalid_argument(fmt::format("method {} must not have a request body.", method));
  }
  if (!body && mustHaveBody) {
    throw std::invalid_argument(fmt::format("method {} must have a request body.", method));
  }
  // Without a body the content type is neither checked nor kept.
  if (body) checkMediaType(contentType);
  HttpRequest r;
  r.url_ = normalizeUrl(url);
  for (const auto& [name, value] : headers) {
    checkHeaderName(name);
    // Runs on the untrimmed value, so a trailing line break is refused and not quietly trimmed
    // away.
    checkHeaderValue(value, name);
    r.headers_.add(name, std::string(util::trim(value)));
  }
  // Moved only now, since the error messages above still use the method text.
  r.method_ = std::move(method);
  r.body_ = std::move(body);
  if (r.body_) r.contentType_ = std::move(contentType);
  return r;
}

}  // namespace sondex::client::http
