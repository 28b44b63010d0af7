/*
 * Supplies the POSIX paths and reads the configuration file whole before parsing; a file that does
 * not open gives no servers and the default ndots of 1.
 */
#include <fstream>
#include <sstream>

#include "client/dns/resolver_config.hpp"

namespace sondex::client::dns {

ResolverConfig readSystemResolverConfig(const std::filesystem::path& resolvConf) {
  std::ifstream in(resolvConf, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return parseResolvConf(text.str());
}

std::filesystem::path systemResolvConfPath() { return "/etc/resolv.conf"; }

std::filesystem::path systemHostsPath() { return "/etc/hosts"; }

}  // namespace sondex::client::dns
