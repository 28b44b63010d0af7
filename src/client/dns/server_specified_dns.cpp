#include "client/dns/server_specified_dns.hpp"

namespace sondex::client::dns {
namespace {

std::string bindAddress(const std::string& text, const DnsEnvironment& environment) {
  if (text.empty() || text == "0") return "127.0.0.1";
  if (isIpv4Literal(text) || isIpv6Literal(text)) return text;
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    std::string inner = text.substr(1, text.size() - 2);
    if (isIpv6Literal(inner)) return inner;
  }
  // No host name holds a colon: what is left with one is an address or name with a port.
  if (text.find_first_of(":[]") != std::string::npos) {
    throw UnknownHostError(text + ": not a DNS server address (a port cannot be given)");
  }
  return environment.resolveHost(text);
}

}  // namespace

ServerSpecifiedDns::ServerSpecifiedDns(std::string dnsAddress, DnsEnvironment& environment)
    : Dns(environment),
      dnsAddress_(std::move(dnsAddress)),
      resolver_(environment.resolverFor(bindAddress(dnsAddress_, environment))) {}

}  // namespace sondex::client::dns
