#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "client/http/http_headers.hpp"
#include "client/json/json_value.hpp"
#include "client/util/url.hpp"

namespace sondex::client::http {

/// The final answer of one GET, after redirects: status line, headers and the raw body bytes.
struct RestResponse {
  int statusCode = 0;
  std::string statusText;
  HttpHeaders headers;
  std::string body;
};

/// An answer read into a record: status, headers and the record (absent without a body).
template <class T>
struct ResponseEntity {
  int statusCode = 0;
  HttpHeaders headers;
  std::optional<T> body;
};

/// Any failure of the provider client.
class RestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// No answer: the name did not resolve, the connection was refused or timed out, TLS failed,
/// data stopped arriving, or redirects went on too long.
class RestIoError : public RestError {
 public:
  using RestError::RestError;
};

/// An answer with a status from 400 to 599, kept whole for the caller.
class RestStatusError : public RestError {
 public:
  RestStatusError(int statusCode, std::string statusText, HttpHeaders headers, std::string body);

  int statusCode() const { return statusCode_; }
  const std::string& statusText() const { return statusText_; }
  const HttpHeaders& headers() const { return headers_; }
  const std::string& body() const { return body_; }
  bool isClientError() const { return statusCode_ < 500; }
  bool isServerError() const { return statusCode_ >= 500; }

 private:
  int statusCode_;
  std::string statusText_;
  HttpHeaders headers_;
  std::string body_;
};

/// An answer that cannot become the requested type: a content type no reader takes, a body
/// that is not JSON or does not fit the record, an unknown charset.
class RestReadError : public RestError {
 public:
  using RestError::RestError;
};

struct RestClientOptions {
  std::chrono::milliseconds connectTimeout{3000};
  std::chrono::milliseconds readTimeout{5000};  // longest wait for data once connected
  int maxRedirects = 20;
};

/// The plain GET client of the outside-service providers, on libcurl. Each request has its own
/// transfer; nothing but the options is shared, so any number of threads may use one client.
class RestClient {
 public:
  explicit RestClient(RestClientOptions options = {});

  const RestClientOptions& options() const { return options_; }

  /// GETs `url` (absolute, http or https), following redirects that keep the scheme; a status
  /// from 400 to 599 throws RestStatusError.
  RestResponse exchange(const util::Url& url) const;

  /// The body of a GET of the ready URI `uri` as text, absent when the answer has no body.
  std::optional<std::string> getForText(const util::Url& uri) const;
  /// The same for a URL text expanded as a URI template without values.
  std::optional<std::string> getForText(std::string_view urlTemplate) const;

  /// A GET of the URL text (a URI template without values) with its JSON body read into T
  /// through `readJson(const JsonValue&, T&)` found by argument-dependent lookup.
  template <class T>
  ResponseEntity<T> getForEntity(std::string_view urlTemplate) const {
    RestResponse response = exchange(util::Url::fromTemplate(urlTemplate));
    ResponseEntity<T> entity{response.statusCode, response.headers, std::nullopt};
    if (auto value = jsonBody(response)) {
      T record{};
      try {
        readJson(*value, record);
      } catch (const std::exception& e) {
        std::throw_with_nested(RestReadError(std::string("JSON parse error: ") + e.what()));
      }
      entity.body = std::move(record);
    }
    return entity;
  }

  /// The body as text, decoded by the Content-Type charset: UTF-8 for JSON types when none is
  /// named, else ISO-8859-1. Absent for an empty body.
  static std::optional<std::string> bodyText(const RestResponse& response);
  /// The body as a JSON value when the content type is a JSON type; absent for an empty body
  /// or a JSON null; any other content type or a body that is not a JSON object throws.
  static std::optional<json::JsonValue> jsonBody(const RestResponse& response);

 private:
  RestClientOptions options_;
};

/// Holds the one process-wide provider client (3000 ms to connect, 5000 ms without data),
/// made at first use and never replaced.
class RestUtil {
 public:
  static const RestClient& client();
};

}  // namespace sondex::client::http
