#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "client/dns/dns_resolver.hpp"
#include "client/dns/hosts_file.hpp"
#include "client/dns/resolver_config.hpp"

namespace sondex::client::dns {

class DnsCache;

/// A server address text that names no reachable address: not a literal, no name the
/// operating system can resolve, or a text with a port.
class UnknownHostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The operating system's host-name resolution: the first address of `host` as a literal.
/// Throws UnknownHostError.
using HostResolver = std::function<std::string(const std::string& host)>;

/// Where lookups meet the machine. Every member has the production value by default except
/// `resolverConfig` and `hostsPath`, which `DnsEnvironment::system()` fills in.
struct DnsEnvironmentOptions {
  std::function<ResolverConfig()> resolverConfig;  // empty: no servers, no search list
  std::filesystem::path hostsPath;                 // empty: no hosts file
  std::uint16_t port = DnsResolver::kDefaultPort;
  std::chrono::milliseconds queryTimeout = DnsResolver::kDefaultTimeout;
  HostResolver resolveHost;         // empty: the operating system's
  DnsCache* sharedCache = nullptr;  // empty: Dns::CACHE()
};

/// The machine side of every lookup: its DNS client configuration (read once, at the first
/// lookup, by whichever thread comes first while the others wait), its hosts file, the DNS port
/// and query bound, host-name resolution and the shared answer cache. Tests build their own on
/// loopback; production uses `system()`. Safe for concurrent use.
class DnsEnvironment {
 public:
  explicit DnsEnvironment(DnsEnvironmentOptions options);

  /// The running machine's, created at first use: /etc/resolv.conf or the IP Helper API, the
  /// system hosts file, port 53, 10-second queries, `Dns::CACHE()`.
  static DnsEnvironment& system();

  const ResolverConfig& resolverConfig();
  HostsFile& hostsFile() { return hosts_; }
  /// A resolver for the server at `address` (a literal) on the environment's port and bound.
  DnsResolver resolverFor(std::string address) const;
  std::string resolveHost(const std::string& host) const;
  DnsCache& sharedCache() const;

 private:
  DnsEnvironmentOptions options_;
  HostsFile hosts_;
  std::mutex configMutex_;
  std::optional<ResolverConfig> config_;  // guarded by configMutex_; never changes once set
};

/// Host-name resolution through the operating system (getaddrinfo).
std::string resolveHostBySystem(const std::string& host);

}  // namespace sondex::client::dns
