#include "client/dns/dns_message.hpp"

#include <array>

namespace sondex::client::dns {

std::string rcodeMnemonic(int rcode) {
  // 11 to 15 are unassigned in the header's four bits; 16 and up come from the EDNS option.
  static constexpr std::array<const char*, 24> kNames{
      "NOERROR", "FORMERR", "SERVFAIL", "NXDOMAIN", "NOTIMP",  "REFUSED", "YXDOMAIN", "YXRRSET",
      "NXRRSET", "NOTAUTH", "NOTZONE",  nullptr,    nullptr,   nullptr,   nullptr,    nullptr,
      "BADVERS", "BADKEY",  "BADTIME",  "BADMODE",  "BADNAME", "BADALG",  "BADTRUNC", "BADCOOKIE"};
  if (rcode >= 0 && rcode < static_cast<int>(kNames.size()) && kNames[rcode] != nullptr) {
    return kNames[rcode];
  }
  return "RESERVED" + std::to_string(rcode);
}

}  // namespace sondex::client::dns
