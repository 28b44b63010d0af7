#include "client/ip/ip_api_query.hpp"

#include <fmt/format.h>

#include <charconv>
#include <exception>
#include <stdexcept>

#include "client/http/rest_util.hpp"
#include "client/json/json_fields.hpp"
#include "client/util/log/logger.hpp"

namespace sondex::client::ip {
namespace {

constexpr auto log = util::namedLogger<"com.zov.sondex.client.ip.IpApiQuery">;

// Positive, so an answer without "X-Rl" never starts a pause.
constexpr std::int32_t kRequestsLeftWhenMissing = 44;
// Counts only when the quota is spent but "X-Ttl" is missing: the pause then runs 61 s.
constexpr std::int32_t kSecondsLeftWhenMissing = 60;

// A signed 32-bit decimal integer: an optional sign and at least one digit, nothing else.
std::int32_t parseInt32(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // 64 bits hold the magnitude of INT32_MIN: "-2147483648" is parsed as 2147483648 and negated
  // afterwards.
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars accepts a minus of its own, so without the sign tests "--5" would pass as 5. The
  // empty test has to precede front().
  bool whole = ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() &&
               digits.front() != '-' && digits.front() != '+';
  if (negative) value = -value;
  if (!whole || value < INT32_MIN || value > INT32_MAX) {
    throw std::invalid_argument(fmt::format("For input string: \"{}\"", text));
  }
  return static_cast<std::int32_t>(value);
}

// `missing` stands in only for an absent header; a malformed value throws, and get then logs it
// and returns nothing.
std::int32_t headerInt(const http::HttpHeaders& headers, std::string_view name,
                       std::int32_t missing) {
  auto value = headers.getFirst(name);
  return value ? parseInt32(*value) : missing;
}

}  // namespace

std::string IpApiQuery::IpApiResult::toString() const {
  return fmt::format(
      "IpApiResult[status={}, country={}, countryCode={}, region={}, regionName={}, city={}, "
      "zip={}, lat={}, lon={}, timezone={}, isp={}, org={}, as={}, query={}]",
      textOrNull(status), textOrNull(country), textOrNull(countryCode), textOrNull(region),
      textOrNull(regionName), textOrNull(city), textOrNull(zip), textOrNull(lat), textOrNull(lon),
      textOrNull(timezone), textOrNull(isp), textOrNull(org), textOrNull(as), textOrNull(query));
}

// Has to stay in the namespace of IpApiQuery, or the unqualified call in getForEntity would not
// find it.
void readJson(const json::JsonValue& value, IpApiQuery::IpApiResult& out) {
  json::requireObject(value, "IpApiResult");
  out.status = json::textMember(value, "status");
  out.country = json::textMember(value, "country");
  out.countryCode = json::textMember(value, "countryCode");
  out.region = json::textMember(value, "region");
  out.regionName = json::textMember(value, "regionName");
  out.city = json::textMember(value, "city");
  out.zip = json::textMember(value, "zip");
  out.lat = json::textMember(value, "lat");
  out.lon = json::textMember(value, "lon");
  out.timezone = json::textMember(value, "timezone");
  out.isp = json::textMember(value, "isp");
  out.org = json::textMember(value, "org");
  out.as = json::textMember(value, "as");
  out.query = json::textMember(value, "query");
}

std::string IpApiQuery::url(const std::string& ip) const {
  return fmt::format("http://{}/json/{}?lang=zh-CN", host_, ip);
}

std::optional<IpDetail> IpApiQuery::get(const std::optional<std::string>& ip) {
  try {
    auto entity = http::RestUtil::client().getForEntity<IpApiResult>(url(ip.value_or("")));
    // Read ahead of the body check, so an answer whose status is not "success" can still start the
    // pause.
    std::int32_t requestsLeft = headerInt(entity.headers, "X-Rl", kRequestsLeftWhenMissing);
    std::int32_t secondsLeft = headerInt(entity.headers, "X-Ttl", kSecondsLeftWhenMissing);
    // With no requests and 30 seconds left, the release time lies 31000 ms ahead.
    if (requestsLeft <= 0) {
      // Widened before adding, so a value at the top of the 32-bit range cannot overflow.
      pause_.pauseUntil(pause_.now() + (static_cast<std::int64_t>(secondsLeft) + 1) * 1000);
    }
    const auto& r = entity.body;
    // An absent status also compares unequal to "success", so it yields nothing too.
    if (!r || r->status != "success") return std::nullopt;
    // The arguments share one type, so a swapped pair would still compile: longitude goes before
    // latitude.
    return IpDetail(r->query, r->country, r->regionName, r->city, r->lon, r->lat, r->isp);
  } catch (...) {
    log().error(std::current_exception(), "请求 vestra [ip: {}]发生异常", ip.value_or("null"));
    return std::nullopt;
  }
}

}  // namespace sondex::client::ip
