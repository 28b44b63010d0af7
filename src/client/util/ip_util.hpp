#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/ip/ip_query.hpp"
#include "client/util/platform/network_interfaces.hpp"

namespace sondex::client::util {

/// Where the machine address comes from: the interface list and a fresh set of
/// IP-information providers, made for the one lookup and dropped after it.
struct MachineAddressSources {
  std::function<std::vector<NetworkInterface>()> interfaces = listNetworkInterfaces;
  std::function<std::vector<std::unique_ptr<ip::IpQuery>>()> providers = defaultProviders;

  /// New `IpApiQuery` and `IpInfoQuery` on their default hosts.
  static std::vector<std::unique_ptr<ip::IpQuery>> defaultProviders();
};

/// The machine address, worked out once at the first `get()`: the public address of the first
/// provider that answers, else the first IPv4 interface address outside 127/8, else "unknown".
/// A first call on several threads at once works it out once; the others wait for it.
class MachineAddress {
 public:
  explicit MachineAddress(MachineAddressSources sources = {});

  const std::string& get();
  /// The first IPv4 interface address whose first octet is not 127, or "unknown".
  std::string networkInterfaceIp() const;

 private:
  MachineAddressSources sources_;
  std::once_flag once_;
  std::string ip_;  // written once under once_, read-only afterwards
};

/// The process-wide machine address used for the control channel's server address.
class IpUtil {
 public:
  static const std::string& get();
  static std::string networkInterfaceIp();
  /// Replaces the sources (for example providers on configured hosts); takes effect only
  /// before the first use, and returns whether it did.
  static bool configure(MachineAddressSources sources);
};

}  // namespace sondex::client::util
