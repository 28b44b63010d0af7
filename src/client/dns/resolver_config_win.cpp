// The machine's DNS client configuration on Windows, from the IP Helper API: the DNS servers of
// the adapters that are up (in adapter order) and the search list made of the machine's primary
// DNS suffix followed by each adapter's connection suffix and suffix list. Windows has no ndots
// setting, so the default threshold stays.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/dns/resolver_config.hpp"
#include "client/util/platform/adapter_addresses_win.hpp"
#include "client/util/platform/wide_text_win.hpp"

namespace sondex::client::dns {
namespace {

// Windows lists fec0:0:0:ffff::1 to ::3 on adapters without a configured IPv6 DNS server.
bool isSiteLocalPlaceholder(const sockaddr_in6& address) {
  static const unsigned char kPrefix[14] = {0xfe, 0xc0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0, 0};
  const unsigned char* bytes = address.sin6_addr.s6_addr;
  return std::equal(kPrefix, kPrefix + 14, bytes) && bytes[14] == 0 && bytes[15] >= 1 &&
         bytes[15] <= 3;
}

std::string addressText(const SOCKET_ADDRESS& address) {
  char text[INET6_ADDRSTRLEN] = {};
  const sockaddr* raw = address.lpSockaddr;
  if (raw == nullptr) return {};
  if (raw->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(raw);
    if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) return {};
  } else if (raw->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(raw);
    if (isSiteLocalPlaceholder(*v6)) return {};
    if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr) return {};
  } else {
    return {};
  }
  return text;
}

void addPrimarySuffix(ResolverConfig& config) {
  ULONG size = 0;
  if (GetNetworkParams(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return;
  std::vector<unsigned char> buffer(size);
  auto* info = reinterpret_cast<FIXED_INFO*>(buffer.data());
  if (GetNetworkParams(info, &size) != ERROR_SUCCESS) return;
  if (info->DomainName[0] != '\0') addSearchDomain(config, info->DomainName);
}

}  // namespace

ResolverConfig readSystemResolverConfig(const std::filesystem::path&) {
  ResolverConfig config;
  addPrimarySuffix(config);

  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_FRIENDLY_NAME;
  ULONG status = NO_ERROR;
  std::vector<unsigned char> buffer = util::adapterAddresses(flags, status);
  if (status != NO_ERROR) return config;

  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
      continue;
    }
    for (auto* server = adapter->FirstDnsServerAddress; server != nullptr; server = server->Next) {
      std::string text = addressText(server->Address);
      if (!text.empty() &&
          std::find(config.servers.begin(), config.servers.end(), text) == config.servers.end()) {
        config.servers.push_back(std::move(text));
      }
    }
    addSearchDomain(config, util::utf8FromWide(adapter->DnsSuffix));
    for (auto* suffix = adapter->FirstDnsSuffix; suffix != nullptr; suffix = suffix->Next) {
      addSearchDomain(config, util::utf8FromWide(suffix->String));
    }
  }
  return config;
}

std::filesystem::path systemResolvConfPath() { return {}; }

std::filesystem::path systemHostsPath() {
  const wchar_t* root = _wgetenv(L"SystemRoot");
  if (root == nullptr || *root == L'\0') return {};
  return std::filesystem::path(root) / L"System32" / L"drivers" / L"etc" / L"hosts";
}

}  // namespace sondex::client::dns
