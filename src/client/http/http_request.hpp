#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/http/http_headers.hpp"

namespace sondex::client::http {

/// One request as the probe client sends it; made only through `create`, which applies the
/// client's rules, so a request that exists can be sent.
class HttpRequest {
 public:
  /// Fails with std::invalid_argument for an empty method, "GET"/"HEAD" with a body,
  /// "POST"/"PUT"/"PATCH"/"PROPPATCH"/"REPORT" without one (methods compared exactly), a content
  /// type that is no media type, a URL that is not absolute "http"/"https", and a header name or
  /// value with characters outside visible ASCII (tab allowed in values). Values are trimmed of
  /// spaces and tabs; the URL is normalised (lower-case scheme and host, unsafe characters
  /// percent-encoded, default port left out).
  static HttpRequest create(std::string method, std::string_view url,
                            const std::vector<HttpHeaders::Entry>& headers,
                            std::optional<std::string> body, std::string contentType);

  const std::string& method() const { return method_; }
  const std::string& url() const { return url_; }
  const HttpHeaders& headers() const { return headers_; }
  /// Present when the request carries a body (possibly empty).
  const std::optional<std::string>& body() const { return body_; }
  /// The body's "Content-Type" text as given; empty without a body.
  const std::string& contentType() const { return contentType_; }

  /// The URL text normalised, or std::invalid_argument when it is no absolute http(s) URL.
  static std::string normalizeUrl(std::string_view url);
  /// Fails unless `text` is a media type "type/subtype" with optional "; name=value" parameters.
  static void checkMediaType(std::string_view text);
  static void checkHeaderName(std::string_view name);
  static void checkHeaderValue(std::string_view value, std::string_view name);

 private:
  std::string method_;
  std::string url_;
  HttpHeaders headers_;
  std::optional<std::string> body_;
  std::string contentType_;
};

}  // namespace sondex::client::http
