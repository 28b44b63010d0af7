#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "client/json/json_fields.hpp"

namespace sondex::client::dns {

/// One answer of the DNS-egress service: a provider's answer from this call (`fallback`
/// false), or the last good answer when no provider answered (`fallback` true). Immutable.
class LocalDnsIpFallback {
 public:
  LocalDnsIpFallback(bool fallback, std::optional<std::string> localDns)
      : fallback_(fallback), localDns_(std::move(localDns)) {}

  bool fallback() const { return fallback_; }
  const std::optional<std::string>& localDns() const { return localDns_; }

  bool operator==(const LocalDnsIpFallback&) const = default;

  /// "LocalDnsIpFallback[fallback=true, localDns=null]".
  std::string toString() const;

 private:
  bool fallback_;
  std::optional<std::string> localDns_;
};

/// Members "fallback" and then "localDns" (left out when absent).
void to_json(json::OrderedJson& out, const LocalDnsIpFallback& value);

}  // namespace sondex::client::dns

template <>
struct std::hash<sondex::client::dns::LocalDnsIpFallback> {
  std::size_t operator()(const sondex::client::dns::LocalDnsIpFallback& f) const noexcept {
    return std::hash<bool>{}(f.fallback()) * 31 +
           std::hash<std::optional<std::string>>{}(f.localDns());
  }
};
