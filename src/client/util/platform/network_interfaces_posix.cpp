// The interface list through getifaddrs. Its entries come one per (interface, address), the
// link entries of all interfaces first; grouping by name in order of first appearance keeps
// the system's interface order and each interface's address order.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "client/util/platform/network_interfaces.hpp"

namespace sondex::client::util {

std::vector<NetworkInterface> listNetworkInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    throw std::system_error(errno, std::generic_category(), "getifaddrs");
  }
  std::vector<NetworkInterface> out;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    std::string name = entry->ifa_name ? entry->ifa_name : "";
    NetworkInterface* nic = nullptr;
    for (auto& known : out) {
      if (known.name == name) nic = &known;
    }
    if (!nic) {
      nic = &out.emplace_back();
      nic->name = name;
      nic->up = (entry->ifa_flags & IFF_UP) != 0;
      nic->loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    }
    const sockaddr* sa = entry->ifa_addr;
    if (!sa) continue;
    if (sa->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
      const auto* b = reinterpret_cast<const std::uint8_t*>(&in->sin_addr);
      nic->addresses.push_back({InterfaceAddress::Family::kIpv4, {b, b + 4}});
    } else if (sa->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
      const auto* b = reinterpret_cast<const std::uint8_t*>(&in6->sin6_addr);
      nic->addresses.push_back({InterfaceAddress::Family::kIpv6, {b, b + 16}});
    }
  }
  freeifaddrs(list);
  return out;
}

}  // namespace sondex::client::util
