/*
 * Renders and hashes an answer together with its fallback flag, leaving a present detail to
 * IpDetail's own functions.
 */
#include "client/ip/ip_detail_fallback.hpp"

#include <fmt/format.h>

namespace sondex::client::ip {

std::string IpDetailFallback::toString() const {
  return fmt::format("IpDetailFallback[fallback={}, detail={}]", fallback_,
                     detail_ ? detail_->toString() : std::string("null"));
}

void to_json(json::OrderedJson& out, const IpDetailFallback& value) {
  out = json::OrderedJson::object();
  out["fallback"] = value.fallback();
  // The assignment converts through IpDetail's to_json, so absent components are left out at this
  // level too.
  if (value.detail()) out["detail"] = *value.detail();
}

}  // namespace sondex::client::ip

std::size_t std::hash<sondex::client::ip::IpDetailFallback>::operator()(
    const sondex::client::ip::IpDetailFallback& f) const noexcept {
  std::size_t h = std::hash<bool>{}(f.fallback());
  // An absent detail adds 0, leaving the flag's hash times 31.
  return h * 31 + (f.detail() ? std::hash<sondex::client::ip::IpDetail>{}(*f.detail()) : 0);
}
