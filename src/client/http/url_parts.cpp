#include "client/http/url_parts.hpp"

#include "client/http/curl_handles.hpp"

namespace sondex::client::http {

UrlParts urlParts(const std::string& url) {
  CurlUrl h(curl_url());
  curl_url_set(h.get(), CURLUPART_URL, url.c_str(), 0);
  return {urlPart(h.get(), CURLUPART_SCHEME), urlPart(h.get(), CURLUPART_HOST),
          urlPart(h.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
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

std::string urlPart(CURLU* url, CURLUPart part, unsigned flags) {
  char* out = nullptr;
  if (curl_url_get(url, part, &out, flags) != CURLUE_OK || out == nullptr) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

}  // namespace sondex::client::http
