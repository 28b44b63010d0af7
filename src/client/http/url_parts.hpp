#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace sondex::client::http {

/// Where a URL leads, as curl reads it.
struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;  // as curl gives it, with the default filled in
};

UrlParts urlParts(const std::string& url);

/// Whether `host` is an IPv4 literal or a bracketed IPv6 one, which curl does not look up.
bool isIpLiteral(std::string_view host);

/// One part of a parsed URL; empty when curl has none for it.
std::string urlPart(CURLU* url, CURLUPart part, unsigned flags = 0);

}  // namespace sondex::client::http
