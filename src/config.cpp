#include "config.hpp"

#include <fmt/format.h>

namespace sondex {
namespace {

std::string text(const std::optional<std::string>& v) { return v ? *v : "null"; }
std::string text(bool v) { return v ? "true" : "false"; }

template <class T>
std::string text(const std::optional<T>& v) {
  return v ? v->toString() : "null";
}

std::string text(const std::optional<std::int32_t>& v) { return v ? std::to_string(*v) : "null"; }

std::string text(const std::optional<TextSet>& v) {
  if (!v) return "null";
  std::string out = "[";
  for (const auto& item : *v) out += (out.size() > 1 ? ", " : "") + item;
  return out + "]";
}

std::string text(const std::optional<TextMap>& v) {
  if (!v) return "null";
  std::string out = "{";
  for (const auto& [key, value] : *v) out += (out.size() > 1 ? ", " : "") + key + "=" + value;
  return out + "}";
}

template <class T>
std::string text(const std::optional<std::vector<T>>& v) {
  if (!v) return "null";
  std::string out = "[";
  for (const auto& item : *v) out += (out.size() > 1 ? ", " : "") + item.toString();
  return out + "]";
}

}  // namespace

std::string IpInfo::toString() const {
  return "IpInfo(cacheFallback=" + text(cacheFallback_) + ")";
}

std::string LocalDns::toString() const {
  return "LocalDns(cacheDisabled=" + text(cacheDisabled_) + ", domains=" + text(domains_) + ")";
}

std::string SpecifiedDns::toString() const {
  return "SpecifiedDns(cacheDisabled=" + text(cacheDisabled_) +
         ", dnsAddresses=" + text(dnsAddresses_) + ", domains=" + text(domains_) + ")";
}

std::string Request::JpValue::toString() const {
  return fmt::format("sondex::Request::JpValue@{}", static_cast<const void*>(this));
}

Request::Request(std::optional<std::string> method, std::optional<std::string> url,
                 std::optional<std::string> contentType, std::optional<TextMap> headers,
                 std::optional<std::string> body, bool withCredentials,
                 std::optional<std::int32_t> rspCodeConstraint,
                 std::optional<TextMap> rspHeadersConstraint,
                 std::optional<std::vector<JpValue>> rspBodyConstraint)
    : method_(std::move(method)),
      url_(std::move(url)),
      contentType_(std::move(contentType)),
      headers_(std::move(headers)),
      body_(std::move(body)),
      withCredentials_(withCredentials),
      rspCodeConstraint_(rspCodeConstraint),
      rspHeadersConstraint_(std::move(rspHeadersConstraint)),
      rspBodyConstraint_(std::move(rspBodyConstraint)) {}

bool Request::operator==(const Request& other) const {
  // Checks compare by identity, so two lists of checks are equal only when they hold the same
  // objects: in practice only a request compared with itself.
  auto sameChecks = [](const auto& a, const auto& b) {
    if (!a || !b) return !a && !b;
    if (a->size() != b->size()) return false;
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (&(*a)[i] != &(*b)[i]) return false;
    }
    return true;
  };
  return method_ == other.method_ && url_ == other.url_ && contentType_ == other.contentType_ &&
         headers_ == other.headers_ && body_ == other.body_ &&
         withCredentials_ == other.withCredentials_ &&
         rspCodeConstraint_ == other.rspCodeConstraint_ &&
         rspHeadersConstraint_ == other.rspHeadersConstraint_ &&
         sameChecks(rspBodyConstraint_, other.rspBodyConstraint_);
}

std::string Request::toString() const {
  return "Request(method=" + text(method_) + ", url=" + text(url_) +
         ", contentType=" + text(contentType_) + ", headers=" + text(headers_) +
         ", body=" + text(body_) + ", withCredentials=" + text(withCredentials_) +
         ", rspCodeConstraint=" + text(rspCodeConstraint_) +
         ", rspHeadersConstraint=" + text(rspHeadersConstraint_) +
         ", rspBodyConstraint=" + text(rspBodyConstraint_) + ")";
}

std::string Config::toString() const {
  return "Config(period=" + std::to_string(period_) + ", ipInfo=" + text(ipInfo_) +
         ", localDns=" + text(localDns_) + ", specifiedDns=" + text(specifiedDns_) +
         ", requests=" + text(requests_) + ")";
}

}  // namespace sondex
