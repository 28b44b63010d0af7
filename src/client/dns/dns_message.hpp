#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/dns/dns_name.hpp"
#include "client/dns/dns_record.hpp"

namespace sondex::client::dns {

/// One entry of a message's question section.
struct DnsQuestion {
  DnsName name;
  std::uint16_t type = DnsRecord::kTypeA;
  std::uint16_t dclass = DnsRecord::kClassIn;

  bool operator==(const DnsQuestion&) const = default;
};

/// A resource record of a received message, with the parts the lookup reasons about decoded.
struct WireRecord {
  DnsName owner;
  std::uint32_t ttl = 0;
  std::uint16_t dclass = DnsRecord::kClassIn;
  std::uint16_t type = DnsRecord::kTypeA;
  std::string data;               // presentation form
  std::optional<DnsName> target;  // CNAME and DNAME
  std::uint32_t soaMinimum = 0;   // SOA

  /// The record as the result document shows it.
  DnsRecord toRecord() const { return DnsRecord{owner.toString(), ttl, dclass, type, data}; }
};

/// A decoded DNS response.
struct DnsMessage {
  std::uint16_t id = 0;
  int rcode = 0;  // extended by the EDNS(0) option when one is present
  bool truncated = false;
  std::vector<DnsQuestion> questions;
  std::vector<WireRecord> answers;
  std::vector<WireRecord> authority;
};

inline constexpr int kRcodeNoError = 0;
inline constexpr int kRcodeNxDomain = 3;

/// "NOERROR", "FORMERR", "SERVFAIL", "NXDOMAIN", "NOTIMP", "REFUSED", ..., or "RESERVED" and the
/// number for a code without a mnemonic.
std::string rcodeMnemonic(int rcode);

}  // namespace sondex::client::dns
