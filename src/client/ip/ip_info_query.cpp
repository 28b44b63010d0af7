#include "client/ip/ip_info_query.hpp"

#include <fmt/format.h>

#include <exception>
#include <stdexcept>

#include "client/http/rest_util.hpp"
#include "client/json/json_fields.hpp"
#include "client/util/log/logger.hpp"

namespace sondex::client::ip {
namespace {

constexpr auto log = util::namedLogger<"com.zov.sondex.client.ip.IpInfoQuery">;

constexpr int kTooManyRequests = 429;

}  // namespace

std::string IpInfoQuery::IpInfoResult::toString() const {
  return fmt::format(
      "IpInfoResult[ip={}, city={}, region={}, country={}, loc={}, org={}, postal={}, "
      "timezone={}]",
      textOrNull(ip), textOrNull(city), textOrNull(region), textOrNull(country), textOrNull(loc),
      textOrNull(org), textOrNull(postal), textOrNull(timezone));
}

void readJson(const json::JsonValue& value, IpInfoQuery::IpInfoResult& out) {
  json::requireObject(value, "IpInfoResult");
  out.ip = json::textMember(value, "ip");
  out.city = json::textMember(value, "city");
  out.region = json::textMember(value, "region");
  out.country = json::textMember(value, "country");
  out.loc = json::textMember(value, "loc");
  out.org = json::textMember(value, "org");
  out.postal = json::textMember(value, "postal");
  out.timezone = json::textMember(value, "timezone");
}

std::string IpInfoQuery::url(const std::string& ip) const {
  return fmt::format("https://{}/{}json", host_, ip.empty() ? "" : ip + "/");
}

std::optional<IpDetail> IpInfoQuery::get(const std::optional<std::string>& ip) {
  try {
    auto entity = http::RestUtil::client().getForEntity<IpInfoResult>(url(ip.value_or("")));
    const auto& r = entity.body;
    if (!r) return std::nullopt;
    // Thrown, not returned, so that the catch-all below logs the unusable answer; it starts no
    // pause.
    if (!r->loc) throw std::invalid_argument("IpInfo answer without loc");
    auto comma = r->loc->find(',');
    if (comma == std::string::npos) {
      throw std::invalid_argument(fmt::format("IpInfo loc without a comma: \"{}\"", *r->loc));
    }
    // `loc` holds latitude first: in "37.4,-122.1" the comma is at index 4, so lon becomes
    // "-122.1" and lat "37.4".
    return IpDetail(r->ip, r->country, r->region, r->city, r->loc->substr(comma + 1),
                    r->loc->substr(0, comma), r->org);
  } catch (const http::RestStatusError& e) {
    // Other error statuses leave the pause state as it is, so they do not keep the provider from
    // being asked again.
    if (e.statusCode() == kTooManyRequests) {
      pause_.pauseUntil(pause_.now() + kTooManyRequestsPauseMillis);
    }
    log().error(std::current_exception(), "请求 ombrel [ip: {}]发生异常", ip.value_or("null"));
  } catch (...) {
    log().error(std::current_exception(), "请求 ombrel [ip: {}]发生异常", ip.value_or("null"));
  }
  return std::nullopt;
}

}  // namespace sondex::client::ip
