#pragma once

#include <optional>
#include <string>

#include "client/ip/ip_query.hpp"
#include "client/json/json_value.hpp"

namespace sondex::client::ip {

/// Provider "IpApi": the ip-api JSON geolocation service over plain HTTP. Pauses itself while
/// the service's "X-Rl" header says no requests are left. Shared by overlapping rounds; the
/// pause state is atomic, each call builds its own request.
class IpApiQuery final : public PausingIpQuery {
 public:
  static constexpr const char* kDefaultHost = "ip-api.com";

  /// The answer record of the service.
  struct IpApiResult {
    using Text = std::optional<std::string>;
    Text status, country, countryCode, region, regionName, city, zip, lat, lon, timezone, isp, org,
        as, query;

    bool operator==(const IpApiResult&) const = default;
    std::string toString() const;
  };

  explicit IpApiQuery(std::string host = kDefaultHost, WallClock clock = systemWallClock)
      : PausingIpQuery(std::move(host), std::move(clock)) {}

  int getOrder() const override { return 0; }
  std::string providerName() const override { return "IpApi"; }
  using IpQuery::get;
  std::optional<IpDetail> get(const std::optional<std::string>& ip) override;

  /// The request URL for `ip` (empty: this machine).
  std::string url(const std::string& ip) const;
};

void readJson(const json::JsonValue& value, IpApiQuery::IpApiResult& out);

}  // namespace sondex::client::ip
