#pragma once

#include <cstdint>
#include <string>

#include "client/dns/dns_cache.hpp"
#include "client/dns/dns_environment.hpp"
#include "client/dns/dns_query_result.hpp"
#include "client/dns/dns_resolver.hpp"

namespace sondex::client::dns {

/// A lookup through one kind of resolver. Subclasses say which server the next lookup asks;
/// the lookup itself, which never fails towards its caller and writes no log line, is shared.
/// `query` may run on any number of threads at once as long as `dnsResolver()` may.
class Dns {
 public:
  virtual ~Dns() = default;

  /// The one answer cache that every cacheable lookup of the process shares, created at first
  /// use and never emptied.
  static DnsCache& CACHE();

  /// The resolver the next lookup uses; called once at the start of each lookup.
  virtual DnsResolver dnsResolver() = 0;

  /// An A-record lookup through the shared cache when `cacheable`, else through a private cache
  /// that lives for this lookup only.
  DnsQueryResult query(const std::string& domain, bool cacheable);
  /// A lookup of `type` through `cache`, or a private cache when `cache` is null.
  DnsQueryResult query(const std::string& domain, std::int32_t type, DnsCache* cache);

 protected:
  explicit Dns(DnsEnvironment& environment) : environment_(environment) {}

  DnsEnvironment& environment_;
};

}  // namespace sondex::client::dns
