#pragma once

#include <optional>
#include <string_view>

#include "client/json/json_fields.hpp"

namespace sondex::client::json {

/// Writes DNS answer records as their one-line text; start-up registers it on the mapper.
struct DnsModule {
  static constexpr std::string_view kTypeId = "DnsModule";
};

/// Writer of DNS records: the record's text line (`toString()`) as one JSON string, an absent
/// record as null. The record type's own `to_json` calls it, so this layer needs no DNS types.
struct DnsRecordSerializer {
  template <class Record>
  static OrderedJson write(const std::optional<Record>& record) {
    return record ? OrderedJson(record->toString()) : OrderedJson(nullptr);
  }
};

}  // namespace sondex::client::json
