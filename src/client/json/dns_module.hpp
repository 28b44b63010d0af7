#pragma once

#include <optional>
#include <string_view>

#include "client/dns/dns_record.hpp"
#include "client/json/json_fields.hpp"

namespace sondex::client::json {

/// Writes DNS answer records as their one-line text; start-up registers it on the mapper.
struct DnsModule {
  static constexpr std::string_view kTypeId = "DnsModule";
};

/// Writer of DNS records: the record's text line as one JSON string, an absent record as null.
struct DnsRecordSerializer {
  static OrderedJson write(const std::optional<dns::DnsRecord>& record);
};

}  // namespace sondex::client::json

namespace sondex::client::dns {
void to_json(json::OrderedJson& out, const DnsRecord& record);
}  // namespace sondex::client::dns
