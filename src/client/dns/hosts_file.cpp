#include "client/dns/hosts_file.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "client/util/ip_literal.hpp"

namespace sondex::client::dns {

bool isIpv4Literal(std::string_view text) { return util::parseIpv4Literal(text).has_value(); }

bool isIpv6Literal(std::string_view text) { return util::parseIpv6Literal(text).has_value(); }

std::unordered_map<std::string, std::string> HostsFile::parse(std::string_view text) {
  std::unordered_map<std::string, std::string> entries;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string address;
    if (!(words >> address) || !isIpv4Literal(address)) continue;
    std::string host;
    while (words >> host) {
      try {
        std::optional<DnsName> name = DnsName::parse(host);
        if (!name->isAbsolute()) name = name->concatenate(DnsName::root());
        if (name) entries.emplace(name->key(), address);  // an earlier line wins
      } catch (const InvalidDnsNameError&) {
        // a name that cannot be asked for is skipped
      }
    }
  }
  return entries;
}

void HostsFile::refresh() {
  std::optional<util::FileStamp> stamp = util::fileStamp(path_);
  if (!stamp) {
    stamp_.reset();
    entries_.clear();
    return;
  }
  if (stamp_ == stamp) return;
  std::ifstream in(path_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  entries_ = in ? parse(text.str()) : decltype(entries_){};
  stamp_ = stamp;
}

std::optional<std::string> HostsFile::ipv4For(const DnsName& name) {
  std::lock_guard lock(mutex_);
  refresh();
  auto found = entries_.find(name.key());
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

}  // namespace sondex::client::dns
