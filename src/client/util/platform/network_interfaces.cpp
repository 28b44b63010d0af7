#include "client/util/platform/network_interfaces.hpp"

#include <fmt/format.h>

namespace sondex::client::util {

std::string InterfaceAddress::toString() const {
  if (family == Family::kIpv4 && bytes.size() == 4) {
    return fmt::format("{}.{}.{}.{}", bytes[0], bytes[1], bytes[2], bytes[3]);
  }
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    if (!out.empty()) out += ':';
    out += fmt::format("{:x}", (bytes[i] << 8) | bytes[i + 1]);
  }
  return out;
}

}  // namespace sondex::client::util
