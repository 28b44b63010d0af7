#pragma once

#include <cstdint>
#include <string>

#include "client/json/json_fields.hpp"

namespace sondex::client::dns {

/// One DNS resource record with its data in master-file presentation form.
struct DnsRecord {
  static constexpr std::uint16_t kClassIn = 1;
  static constexpr std::uint16_t kTypeA = 1;
  static constexpr std::uint16_t kTypeNs = 2;
  static constexpr std::uint16_t kTypeCname = 5;
  static constexpr std::uint16_t kTypeSoa = 6;
  static constexpr std::uint16_t kTypeDname = 39;

  std::string name;  // owner, absolute ("www.example.com."), special characters escaped
  std::uint32_t ttl = 0;
  std::uint16_t dclass = kClassIn;
  std::uint16_t type = kTypeA;
  std::string data;  // "192.0.2.1" for A, the absolute target for CNAME

  bool operator==(const DnsRecord&) const = default;

  /// The record's text line: owner, 1 to 3 tabs by the owner's length, TTL, class, type and,
  /// when present, the data, separated by tabs.
  std::string toString() const;
};

/// "IN", "CH", "HS", "NONE", "ANY", or "CLASS" + number.
std::string classMnemonic(std::uint16_t dclass);
/// "A", "CNAME", ..., or "TYPE" + number.
std::string typeMnemonic(std::uint16_t type);

/// The record in result documents: its text line (`json::DnsRecordSerializer`).
void to_json(json::OrderedJson& out, const DnsRecord& record);

}  // namespace sondex::client::dns
