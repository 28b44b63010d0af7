#include "client/dns/dns_record.hpp"

#include <array>
#include <utility>

#include "client/json/dns_module.hpp"

namespace sondex::client::dns {

std::string DnsRecord::toString() const {
  std::string line = name;
  if (line.size() < 8) line += '\t';
  if (line.size() < 16) line += '\t';
  line += '\t';
  line += std::to_string(ttl);
  line += '\t';
  line += classMnemonic(dclass);
  line += '\t';
  line += typeMnemonic(type);
  if (!data.empty()) {
    line += '\t';
    line += data;
  }
  return line;
}

std::string classMnemonic(std::uint16_t dclass) {
  switch (dclass) {
    case 1:
      return "IN";
    case 3:
      return "CH";
    case 4:
      return "HS";
    case 254:
      return "NONE";
    case 255:
      return "ANY";
    default:
      return "CLASS" + std::to_string(dclass);
  }
}

std::string typeMnemonic(std::uint16_t type) {
  // The array size must equal the number of rows: a larger one would add zero-filled entries, and
  // type 0 would then match a null mnemonic.
  static constexpr std::array<std::pair<std::uint16_t, const char*>, 28> kTypes{{
      {1, "A"},     {2, "NS"},     {5, "CNAME"}, {6, "SOA"},     {12, "PTR"},   {13, "HINFO"},
      {15, "MX"},   {16, "TXT"},   {17, "RP"},   {18, "AFSDB"},  {24, "SIG"},   {25, "KEY"},
      {28, "AAAA"}, {29, "LOC"},   {33, "SRV"},  {35, "NAPTR"},  {39, "DNAME"}, {41, "OPT"},
      {43, "DS"},   {46, "RRSIG"}, {47, "NSEC"}, {48, "DNSKEY"}, {50, "NSEC3"}, {52, "TLSA"},
      {64, "SVCB"}, {65, "HTTPS"}, {99, "SPF"},  {257, "CAA"},
  }};
  for (const auto& [code, mnemonic] : kTypes) {
    if (code == type) return mnemonic;
  }
  return "TYPE" + std::to_string(type);
}

void to_json(json::OrderedJson& out, const DnsRecord& record) {
  out = json::DnsRecordSerializer::write(std::optional<DnsRecord>(record));
}

}  // namespace sondex::client::dns
