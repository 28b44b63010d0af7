/*
 * Supplies a lookup with its machine-dependent parts, taking each from the options when one is
 * given there and otherwise from the operating system or the process-wide cache.
 */
#include "client/dns/dns_environment.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "client/dns/dns.hpp"

namespace sondex::client::dns {

DnsEnvironment::DnsEnvironment(DnsEnvironmentOptions options)
    : options_(std::move(options)), hosts_(options_.hostsPath) {}

DnsEnvironment& DnsEnvironment::system() {
  // The configuration reader is only stored here, not run; resolverConfig() calls it at the first
  // request.
  static DnsEnvironment environment([] {
    DnsEnvironmentOptions options;
    options.resolverConfig = [] { return readSystemResolverConfig(systemResolvConfPath()); };
    options.hostsPath = systemHostsPath();
    return options;
  }());
  return environment;
}

const ResolverConfig& DnsEnvironment::resolverConfig() {
  std::lock_guard lock(configMutex_);
  // The loader runs under the lock, and if it throws, config_ stays empty and the next call tries
  // again. The returned reference outlives the lock, so config_ must not be reassigned later.
  if (!config_) config_ = options_.resolverConfig ? options_.resolverConfig() : ResolverConfig{};
  return *config_;
}

DnsResolver DnsEnvironment::resolverFor(std::string address) const {
  return DnsResolver(std::move(address), options_.port, options_.queryTimeout);
}

std::string DnsEnvironment::resolveHost(const std::string& host) const {
  return options_.resolveHost ? options_.resolveHost(host) : resolveHostBySystem(host);
}

DnsCache& DnsEnvironment::sharedCache() const {
  return options_.sharedCache ? *options_.sharedCache : Dns::CACHE();
}

std::string resolveHostBySystem(const std::string& host) {
  boost::asio::io_context context;
  boost::asio::ip::udp::resolver resolver(context);
  boost::system::error_code error;
  // With an error_code argument resolve reports failure through it, which lets the code below turn
  // it into UnknownHostError.
  auto results = resolver.resolve(host, "", error);
  if (error || results.empty()) {
    throw UnknownHostError(host + ": " + (error ? error.message() : "no address"));
  }
  return results.begin()->endpoint().address().to_string();
}

}  // namespace sondex::client::dns
