#pragma once

#include <optional>
#include <string>

#include "client/ip/ip_query.hpp"
#include "client/json/json_value.hpp"

namespace sondex::client::ip {

/// Provider "IpInfo": the IPinfo JSON service over HTTPS. Pauses itself for a minute after an
/// answer with status 429. Shared by overlapping rounds; the pause state is atomic.
class IpInfoQuery final : public IpQuery {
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

  /// `host` may carry ":port".
  explicit IpInfoQuery(std::string host = kDefaultHost, WallClock clock = systemWallClock);

  int getOrder() const override { return 100; }
  std::string providerName() const override { return "IpInfo"; }
  bool isAvailable() override { return pause_.isAvailable(); }
  using IpQuery::get;
  std::optional<IpDetail> get(const std::optional<std::string>& ip) override;

  /// The request URL for `ip` (empty: this machine).
  std::string url(const std::string& ip) const;
  std::int64_t releaseTime() const { return pause_.releaseTime(); }

 private:
  std::string host_;
  PauseState pause_;
};

void readJson(const json::JsonValue& value, IpInfoQuery::IpInfoResult& out);

}  // namespace sondex::client::ip
