#pragma once

#include <optional>
#include <string>

#include "client/ip/ip_query.hpp"
#include "client/json/json_value.hpp"

namespace sondex::client::ip {

/// Provider "IpInfo": the IPinfo JSON service over HTTPS. Pauses itself for a minute after an
/// answer with status 429. Shared by overlapping rounds; the pause state is atomic.
class IpInfoQuery final : public PausingIpQuery {
 public:
  static constexpr const char* kDefaultHost = "ipinfo.io";
  static constexpr std::int64_t kTooManyRequestsPauseMillis = 60000;

  /// The answer record of the service.
  struct IpInfoResult {
    using Text = std::optional<std::string>;
    Text ip, city, region, country, loc, org, postal, timezone;

    bool operator==(const IpInfoResult&) const = default;
    std::string toString() const;
  };

  explicit IpInfoQuery(std::string host = kDefaultHost, WallClock clock = systemWallClock)
      : PausingIpQuery(std::move(host), std::move(clock)) {}

  int getOrder() const override { return 100; }
  std::string providerName() const override { return "IpInfo"; }
  using IpQuery::get;
  std::optional<IpDetail> get(const std::optional<std::string>& ip) override;

  /// The request URL for `ip` (empty: this machine).
  std::string url(const std::string& ip) const;
};

void readJson(const json::JsonValue& value, IpInfoQuery::IpInfoResult& out);

}  // namespace sondex::client::ip
