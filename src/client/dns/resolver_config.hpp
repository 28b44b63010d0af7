#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "client/dns/dns_name.hpp"

namespace sondex::client::dns {

/// The machine's DNS client configuration: server addresses in order, the search list and the
/// ndots threshold.
struct ResolverConfig {
  static constexpr int kDefaultNdots = 1;
  static constexpr int kMaxNdots = 15;

  std::vector<std::string> servers;  // IPv4 or IPv6 literals
  std::vector<DnsName> searchList;   // absolute names
  int ndots = kDefaultNdots;
};

/// Reads resolv.conf text: "nameserver" lines (address literals), the last "search" or
/// "domain" line, and "options ndots:N" (capped at 15). Unknown lines and bad values are
/// skipped, as the system resolver does.
ResolverConfig parseResolvConf(std::string_view text);

/// Adds a search-list entry given as text, skipping invalid and repeated names.
void addSearchDomain(ResolverConfig& config, std::string_view domain);

/// The running machine's configuration: on POSIX from `resolvConf` (/etc/resolv.conf in
/// production), on Windows from the IP Helper API (the path is not used there). A source that
/// cannot be read gives an empty configuration.
ResolverConfig readSystemResolverConfig(const std::filesystem::path& resolvConf);

/// Where the machine keeps its resolver configuration file ("/etc/resolv.conf"; empty on
/// Windows) and its hosts file ("/etc/hosts", or "%SystemRoot%\System32\drivers\etc\hosts").
std::filesystem::path systemResolvConfPath();
std::filesystem::path systemHostsPath();

}  // namespace sondex::client::dns
