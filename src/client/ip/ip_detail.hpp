#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "client/json/json_fields.hpp"

namespace sondex::client::ip {

/// The public address of a machine and where it stands, as an IP-information service reported
/// it. Immutable; shared freely between threads.
class IpDetail {
 public:
  using Text = std::optional<std::string>;

  IpDetail() = default;
  IpDetail(Text ip, Text country, Text region, Text city, Text lon, Text lat, Text isp)
      : ip_(std::move(ip)),
        country_(std::move(country)),
        region_(std::move(region)),
        city_(std::move(city)),
        lon_(std::move(lon)),
        lat_(std::move(lat)),
        isp_(std::move(isp)) {}

  const Text& ip() const { return ip_; }
  const Text& country() const { return country_; }
  const Text& region() const { return region_; }
  const Text& city() const { return city_; }
  const Text& lon() const { return lon_; }
  const Text& lat() const { return lat_; }
  const Text& isp() const { return isp_; }

  bool operator==(const IpDetail&) const = default;

  /// "IpDetail[ip=..., country=..., ...]" with "null" for absent components.
  std::string toString() const;

 private:
  Text ip_, country_, region_, city_, lon_, lat_, isp_;
};

/// Members "ip", "country", "region", "city", "lon", "lat", "isp"; absent ones left out.
void to_json(json::OrderedJson& out, const IpDetail& value);

/// "null" for an absent text, the text otherwise; the record text forms show it so.
inline std::string textOrNull(const std::optional<std::string>& value) {
  return value ? *value : std::string("null");
}

}  // namespace sondex::client::ip

template <>
struct std::hash<sondex::client::ip::IpDetail> {
  std::size_t operator()(const sondex::client::ip::IpDetail& d) const noexcept;
};
