#pragma once

#include <optional>
#include <string>

#include "client/dns/local_dns_ip_fallback.hpp"
#include "client/dns/local_dns_ip_query.hpp"
#include "client/util/provider_fallback.hpp"

namespace sondex::client::dns {

/// Asks the DNS-egress providers one after another by order value and remembers the last good
/// answer. The constructor makes one lookup (start-up thread); later calls may overlap, so the
/// provider list is fixed and the last good answer is an atomic reference.
class LocalDnsIpQueryService {
 public:
  using Providers = util::ProviderFallback<LocalDnsIpQuery, std::string>::Providers;

  /// Keeps the providers sorted by ascending order value (equal values in the given order),
  /// then makes the start-up lookup and logs its answer.
  explicit LocalDnsIpQueryService(Providers queries);

  /// The first provider's answer; when none answers, the last good answer marked as fallback
  /// if `fallback`, else nothing.
  std::optional<LocalDnsIpFallback> get(bool fallback);

  const Providers& queries() const { return queries_.providers(); }

 private:
  util::ProviderFallback<LocalDnsIpQuery, std::string> queries_;
};

}  // namespace sondex::client::dns
