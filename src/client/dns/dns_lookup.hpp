#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/dns/dns_cache.hpp"
#include "client/dns/dns_name.hpp"
#include "client/dns/dns_record.hpp"
#include "client/dns/dns_resolver.hpp"
#include "client/dns/hosts_file.hpp"
#include "client/dns/resolver_config.hpp"

namespace sondex::client::dns {

/// What one lookup came to: a code of `DnsQueryResult`, its own text if it has one, and the
/// answers on success.
struct LookupOutcome {
  std::int32_t code = 0;
  std::optional<std::string> error;
  std::vector<DnsRecord> answers;
};

/// One lookup of a name and type, run once on the calling thread: the names of the search order
/// tried one after another, each answered from the hosts file, the cache or one query, aliases
/// followed, and the outcomes noted on the way ranked when no name settles it. All state is the
/// lookup's own except the cache and hosts file it is given, which are safe to share.
class DnsLookup {
 public:
  /// Aliases followed before the lookup gives up with "CNAME loop".
  static constexpr int kMaxAliases = 15;

  DnsLookup(DnsName name, std::uint16_t type, const DnsResolver& resolver, DnsCache& cache,
            HostsFile& hosts, const ResolverConfig& config)
      : name_(std::move(name)),
        type_(type),
        resolver_(resolver),
        cache_(cache),
        hosts_(hosts),
        config_(config) {}

  LookupOutcome run();

 private:
  void resolve(const DnsName* suffix);
  void lookup(const DnsName& current);
  void processResponse(const DnsName& current, const CacheResponse& response);
  void follow(const DnsName& target, const DnsName& current);
  void finish(std::int32_t code, std::optional<std::string> error = std::nullopt);

  DnsName name_;
  std::uint16_t type_;
  const DnsResolver& resolver_;
  DnsCache& cache_;
  HostsFile& hosts_;
  const ResolverConfig& config_;

  LookupOutcome outcome_;
  bool done_ = false;         // the lookup has its outcome
  bool doneCurrent_ = false;  // the name being tried is settled, try the next
  bool foundAlias_ = false;
  int aliases_ = 0;
  // Outcomes noted on names that did not settle the lookup, highest precedence first.
  std::optional<std::string> badResponse_;
  bool networkError_ = false;
  bool nxDomain_ = false;
  bool referral_ = false;
  bool nameTooLong_ = false;
};

}  // namespace sondex::client::dns
