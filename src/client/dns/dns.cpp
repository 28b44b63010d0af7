/*
 * Carries one lookup from domain text to DnsQueryResult: check the type, parse the name, ask the
 * subclass for a resolver, run DnsLookup against a cache and translate its outcome. Whatever
 * throws on the way becomes an exception result, so callers handle one return type.
 */
#include "client/dns/dns.hpp"

#include <optional>
#include <stdexcept>

#include "client/dns/dns_lookup.hpp"

namespace sondex::client::dns {
namespace {

const char* genericText(std::int32_t code) {
  switch (code) {
    case DnsQueryResult::kUnrecoverable:
      return "unrecoverable error";
    case DnsQueryResult::kTryAgain:
      return "try again";
    case DnsQueryResult::kHostNotFound:
      return "host not found";
    default:
      return "type not found";
  }
}

}  // namespace

DnsCache& Dns::CACHE() {
  // A function-local static is initialised once even when several threads arrive together.
  static DnsCache cache(DnsCache::kDefaultCapacity);
  return cache;
}

DnsQueryResult Dns::query(const std::string& domain, bool cacheable) {
  return query(domain, DnsRecord::kTypeA, cacheable ? &environment_.sharedCache() : nullptr);
}

DnsQueryResult Dns::query(const std::string& domain, std::int32_t type, DnsCache* cache) {
  try {
    // The type is narrowed to 16 bits below; unchecked, 65537 would wrap to 1 and query A records.
    if (type < 0 || type > 0xffff)
      throw std::invalid_argument("Invalid DNS type " + std::to_string(type));
    DnsName name = DnsName::parse(domain);
    DnsResolver resolver = dnsResolver();
    // Declared outside the `if` so that the private cache outlives the lookup using it.
    std::optional<DnsCache> own;
    if (cache == nullptr) cache = &own.emplace(DnsCache::kDefaultCapacity);
    LookupOutcome outcome =
        DnsLookup(std::move(name), static_cast<std::uint16_t>(type), resolver, *cache,
                  environment_.hostsFile(), environment_.resolverConfig())
            .run();
    if (outcome.code == DnsQueryResult::kSuccessful) {
      return DnsQueryResult(domain, type, outcome.code, std::nullopt, std::move(outcome.answers));
    }
    return DnsQueryResult(domain, type, outcome.code,
                          outcome.error ? *outcome.error : genericText(outcome.code), {});
  } catch (...) {
    return DnsQueryResult::exception(domain, type, std::current_exception());
  }
}

}  // namespace sondex::client::dns
