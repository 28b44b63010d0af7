/*
 * Renders a DNS record as one JSON string; to_json sits in the record's namespace for
 * argument-dependent lookup and delegates to DnsRecordSerializer::write.
 */
#include "client/json/dns_module.hpp"

namespace sondex::client::json {

OrderedJson DnsRecordSerializer::write(const std::optional<dns::DnsRecord>& record) {
  return record ? OrderedJson(record->toString()) : OrderedJson(nullptr);
}

}  // namespace sondex::client::json

namespace sondex::client::dns {
void to_json(json::OrderedJson& out, const DnsRecord& record) {
  out = json::DnsRecordSerializer::write(record);
}
}  // namespace sondex::client::dns
