/*
 * Writes the answer as text and as JSON; an absent address appears as "null" in the text but is
 * left out of the JSON.
 */
#include "client/dns/local_dns_ip_fallback.hpp"

#include <fmt/format.h>

namespace sondex::client::dns {

std::string LocalDnsIpFallback::toString() const {
  return fmt::format("LocalDnsIpFallback[fallback={}, localDns={}]", fallback_,
                     localDns_ ? *localDns_ : std::string("null"));
}

void to_json(json::OrderedJson& out, const LocalDnsIpFallback& value) {
  out = json::OrderedJson::object();
  out["fallback"] = value.fallback();
  json::putIfPresent(out, "localDns", value.localDns());
}

}  // namespace sondex::client::dns
