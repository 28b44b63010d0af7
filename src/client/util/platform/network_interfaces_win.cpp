// The interface list through the IP Helper API: GetAdaptersAddresses lists the adapters in
// system order, each with its unicast addresses in order, whatever the adapter's state.
#include <string>
#include <system_error>
#include <vector>

#include "client/util/platform/adapter_addresses_win.hpp"
#include "client/util/platform/network_interfaces.hpp"
#include "client/util/platform/wide_text_win.hpp"

namespace sondex::client::util {

std::vector<NetworkInterface> listNetworkInterfaces() {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG rc = NO_ERROR;
  std::vector<unsigned char> buffer = adapterAddresses(flags, rc);
  std::vector<NetworkInterface> out;
  if (rc == ERROR_NO_DATA) return out;
  if (rc != NO_ERROR) {
    throw std::system_error(static_cast<int>(rc), std::system_category(), "GetAdaptersAddresses");
  }
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    NetworkInterface& nic = out.emplace_back();
    nic.name = a->AdapterName ? a->AdapterName : utf8FromWide(a->FriendlyName);
    nic.up = a->OperStatus == IfOperStatusUp;
    nic.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (!sa) continue;
      if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        const auto* b = reinterpret_cast<const std::uint8_t*>(&in->sin_addr);
        nic.addresses.push_back({InterfaceAddress::Family::kIpv4, {b, b + 4}});
      } else if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        const auto* b = reinterpret_cast<const std::uint8_t*>(&in6->sin6_addr);
        nic.addresses.push_back({InterfaceAddress::Family::kIpv6, {b, b + 16}});
      }
    }
  }
  return out;
}

}  // namespace sondex::client::util
