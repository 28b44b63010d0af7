#pragma once

#include <optional>
#include <string>

#include "client/ip/ip_detail.hpp"
#include "client/ip/ip_detail_fallback.hpp"
#include "client/ip/ip_query.hpp"
#include "client/util/provider_fallback.hpp"

namespace sondex::client::ip {

/// Asks the IP-information providers one after another by order value and remembers the last
/// good detail for fallback. Calls may overlap (a scheduled and a requested round): the
/// provider list is fixed at construction and the last good detail is an atomic reference.
class IpQueryService {
 public:
  using Providers = util::ProviderFallback<IpQuery, IpDetail>::Providers;

  /// Keeps the providers sorted by ascending order value, equal values in the given order.
  explicit IpQueryService(Providers ipQueries);

  /// A new service over `ipQueries`, as the constructor makes it.
  static IpQueryService get(Providers ipQueries) { return IpQueryService(std::move(ipQueries)); }

  /// The first available provider's detail; when none answers, the last good detail marked as
  /// fallback if `fallback`, else nothing. Skipped providers get an info line.
  std::optional<IpDetailFallback> get(bool fallback);
  /// The first available provider's detail of address `ip`, or nothing; no log line.
  std::optional<IpDetail> get(const std::string& ip);
  std::optional<IpDetail> get(const char* ip) { return get(std::string(ip)); }

  const Providers& ipQueries() const { return ipQueries_.providers(); }

 private:
  util::ProviderFallback<IpQuery, IpDetail> ipQueries_;
};

}  // namespace sondex::client::ip
