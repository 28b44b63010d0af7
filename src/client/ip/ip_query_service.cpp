#include "client/ip/ip_query_service.hpp"

#include "client/util/log/logger.hpp"

namespace sondex::client::ip {
namespace {

constexpr auto log = util::namedLogger<"com.zov.sondex.client.ip.IpQueryService">;

}  // namespace

IpQueryService::IpQueryService(Providers ipQueries) : ipQueries_(std::move(ipQueries)) {}

std::optional<IpDetailFallback> IpQueryService::get(bool fallback) {
  return ipQueries_.answer<IpDetailFallback>(fallback, [](IpQuery& query) {
    if (!query.isAvailable()) {
      log().info("IpQuery[{}] 不可用", query.providerName());
      return std::optional<IpDetail>();
    }
    return query.get();
  });
}

std::optional<IpDetail> IpQueryService::get(const std::string& ip) {
  return ipQueries_.first(
      [&ip](IpQuery& query) { return query.isAvailable() ? query.get(ip) : std::nullopt; });
}

}  // namespace sondex::client::ip
