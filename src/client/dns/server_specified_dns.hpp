#pragma once

#include <string>

#include "client/dns/dns.hpp"

namespace sondex::client::dns {

/// Lookups through one DNS server that the probe configuration names, bound when the object is
/// made and never changed. Used by one task, one lookup at a time.
class ServerSpecifiedDns final : public Dns {
 public:
  /// Binds to `dnsAddress`: "0" or empty for the loopback address, an IPv4 or IPv6 literal as
  /// is, any other text as a host name resolved by the operating system now. Throws
  /// UnknownHostError when no address comes of it, and for a text with a port.
  explicit ServerSpecifiedDns(std::string dnsAddress,
                              DnsEnvironment& environment = DnsEnvironment::system());

  const std::string& dnsAddress() const { return dnsAddress_; }
  DnsResolver dnsResolver() override { return resolver_; }

 private:
  std::string dnsAddress_;
  DnsResolver resolver_;
};

}  // namespace sondex::client::dns
