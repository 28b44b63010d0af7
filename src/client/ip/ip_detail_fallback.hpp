#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "client/ip/ip_detail.hpp"
#include "client/json/json_fields.hpp"

namespace sondex::client::ip {

/// One answer of the IP-information service: a provider's detail from this call (`fallback`
/// false), or the last good detail when no provider answered (`fallback` true). Immutable.
class IpDetailFallback {
 public:
  IpDetailFallback(bool fallback, std::optional<IpDetail> detail)
      : fallback_(fallback), detail_(std::move(detail)) {}

  bool fallback() const { return fallback_; }
  const std::optional<IpDetail>& detail() const { return detail_; }

  bool operator==(const IpDetailFallback&) const = default;

  /// "IpDetailFallback[fallback=true, detail=null]".
  std::string toString() const;

 private:
  bool fallback_;
  std::optional<IpDetail> detail_;
};

/// Members "fallback" and then "detail" (left out when absent).
void to_json(json::OrderedJson& out, const IpDetailFallback& value);

}  // namespace sondex::client::ip

template <>
struct std::hash<sondex::client::ip::IpDetailFallback> {
  std::size_t operator()(const sondex::client::ip::IpDetailFallback& f) const noexcept;
};
