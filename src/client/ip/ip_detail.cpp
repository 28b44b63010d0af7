/*
 * Gives IpDetail its text, JSON and hash forms, each visiting the seven components in the same
 * order.
 */
#include "client/ip/ip_detail.hpp"

#include <fmt/format.h>

namespace sondex::client::ip {

std::string IpDetail::toString() const {
  return fmt::format("IpDetail[ip={}, country={}, region={}, city={}, lon={}, lat={}, isp={}]",
                     textOrNull(ip_), textOrNull(country_), textOrNull(region_), textOrNull(city_),
                     textOrNull(lon_), textOrNull(lat_), textOrNull(isp_));
}

void to_json(json::OrderedJson& out, const IpDetail& value) {
  // Drops whatever `out` held and makes a detail without components come out as {} instead of
  // null.
  out = json::OrderedJson::object();
  json::putIfPresent(out, "ip", value.ip());
  json::putIfPresent(out, "country", value.country());
  json::putIfPresent(out, "region", value.region());
  json::putIfPresent(out, "city", value.city());
  json::putIfPresent(out, "lon", value.lon());
  json::putIfPresent(out, "lat", value.lat());
  json::putIfPresent(out, "isp", value.isp());
}

}  // namespace sondex::client::ip

std::size_t std::hash<sondex::client::ip::IpDetail>::operator()(
    const sondex::client::ip::IpDetail& d) const noexcept {
  std::size_t h = 17;
  for (const auto* part :
       {&d.ip(), &d.country(), &d.region(), &d.city(), &d.lon(), &d.lat(), &d.isp()}) {
    // Multiplying before adding makes position count: part hashes 1 and 2 after the seed 17 give
    // (17 * 31 + 1) * 31 + 2 = 16370, in reverse order 16400.
    h = h * 31 + std::hash<std::optional<std::string>>{}(*part);
  }
  return h;
}
