/*
 * Parses resolver configuration text line by line into servers, search names and ndots. Search
 * entries go through addSearchDomain, which makes them absolute and drops repeats, so the list
 * keeps the order of first appearance.
 */
#include "client/dns/resolver_config.hpp"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "client/dns/hosts_file.hpp"

namespace sondex::client::dns {

void addSearchDomain(ResolverConfig& config, std::string_view domain) {
  try {
    std::optional<DnsName> name = DnsName::parse(domain);
    if (!name->isAbsolute()) name = name->concatenate(DnsName::root());
    // The root name has no labels and would add nothing to a searched name, so it is left out.
    if (!name || name->labelCount() == 0) return;
    if (std::find(config.searchList.begin(), config.searchList.end(), *name) ==
        config.searchList.end()) {
      config.searchList.push_back(std::move(*name));
    }
  } catch (const InvalidDnsNameError&) {
    // the system resolver ignores such an entry as well
  }
}

ResolverConfig parseResolvConf(std::string_view text) {
  ResolverConfig config;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    if (auto comment = line.find_first_of("#;"); comment != std::string::npos) {
      line.erase(comment);
    }
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) continue;
    std::string word;
    if (keyword == "nameserver") {
      // Only the first word after the keyword is read, so each line gives at most one server.
      if (words >> word && (isIpv4Literal(word) || isIpv6Literal(word))) {
        config.servers.push_back(word);
      }
    } else if (keyword == "search" || keyword == "domain") {
      config.searchList.clear();  // the last of these lines wins
      while (words >> word) addSearchDomain(config, word);
    } else if (keyword == "options") {
      while (words >> word) {
        if (word.rfind("ndots:", 0) != 0) continue;
        int ndots = 0;
        const char* begin = word.data() + 6;
        const char* end = word.data() + word.size();
        auto [ptr, error] = std::from_chars(begin, end, ndots);
        // The whole rest of the word must be a number: "ndots:20" is capped to 15, while
        // "ndots:2x", "ndots:" or an overflowing value leaves the earlier setting in place.
        if (error == std::errc() && ptr == end && ndots >= 0) {
          config.ndots = std::min(ndots, ResolverConfig::kMaxNdots);
        }
      }
    }
  }
  return config;
}

}  // namespace sondex::client::dns
