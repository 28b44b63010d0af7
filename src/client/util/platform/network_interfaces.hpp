#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sondex::client::util {

/// One address of a network interface, as raw bytes in network order.
struct InterfaceAddress {
  enum class Family { kIpv4, kIpv6 };
  Family family = Family::kIpv4;
  std::vector<std::uint8_t> bytes;  // 4 for IPv4, 16 for IPv6

  static InterfaceAddress ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return {Family::kIpv4, {a, b, c, d}};
  }
  /// Dotted-decimal for IPv4 ("10.0.0.7"), hexadecimal groups for IPv6.
  std::string toString() const;
};

/// A network interface with its addresses in the order the system lists them.
struct NetworkInterface {
  std::string name;
  bool up = false;
  bool loopback = false;
  std::vector<InterfaceAddress> addresses;
};

/// Every network interface of the machine in system order, whatever its state. A refusal of
/// the system throws std::system_error. getifaddrs on POSIX, the IP Helper API on Windows.
std::vector<NetworkInterface> listNetworkInterfaces();

}  // namespace sondex::client::util
