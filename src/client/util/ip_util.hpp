#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/util/platform/network_interfaces.hpp"

namespace sondex::client::util {

/// What the one public-address lookup found: the IP-information detail as the log line shows
/// it (absent when no provider answered) and the public address it names, if any.
struct PublicAddressAnswer {
  std::optional<std::string> detail;
  std::optional<std::string> ip;
};

/// Where the machine address comes from: the interface list and the public-address lookup
/// (`ip::machineAddressLookup`, which asks IP-information providers of its own). Without a
/// lookup no provider is asked and the interface address serves.
struct MachineAddressSources {
  std::function<std::vector<NetworkInterface>()> interfaces = listNetworkInterfaces;
  std::function<PublicAddressAnswer()> publicAddress;
};

/// The machine address, worked out once at the first `get()`: the public address that the
/// lookup finds, else the first IPv4 interface address outside 127/8, else "unknown".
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
