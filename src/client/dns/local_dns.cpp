/*
 * Picks the first configured server for each lookup; the shared instance relies on the thread-safe
 * initialization of a function-local static.
 */
#include "client/dns/local_dns.hpp"

namespace sondex::client::dns {

LocalDns& LocalDns::INSTANCE() {
  static LocalDns instance(DnsEnvironment::system());
  return instance;
}

DnsResolver LocalDns::dnsResolver() {
  const ResolverConfig& config = environment_.resolverConfig();
  return environment_.resolverFor(config.servers.empty() ? "127.0.0.1" : config.servers.front());
}

}  // namespace sondex::client::dns
