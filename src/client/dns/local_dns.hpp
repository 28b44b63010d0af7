#pragma once

#include "client/dns/dns.hpp"

namespace sondex::client::dns {

/// Lookups through the first DNS server of the machine's configuration (the loopback address
/// when it names none), on the environment's port. Holds no state of its own, so one instance
/// serves every thread.
class LocalDns final : public Dns {
 public:
  /// The shared instance on the running machine's configuration, created at first use.
  static LocalDns& INSTANCE();

  explicit LocalDns(DnsEnvironment& environment) : Dns(environment) {}

  /// A new resolver on every call; the configuration behind it is read once per environment.
  DnsResolver dnsResolver() override;
};

}  // namespace sondex::client::dns
