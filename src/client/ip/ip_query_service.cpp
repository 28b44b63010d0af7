#include "client/ip/ip_query_service.hpp"

#include "client/util/log/logger.hpp"
#include "client/util/order.hpp"

namespace sondex::client::ip {
namespace {

const util::Logger& log() {
  static const util::Logger logger("com.zov.sondex.client.ip.IpQueryService");
  return logger;
}

}  // namespace

IpQueryService::IpQueryService(Providers ipQueries)
    : ipQueries_(util::sortedByOrder(std::move(ipQueries))) {}

std::optional<IpDetailFallback> IpQueryService::get(bool fallback) {
  for (IpQuery& query : ipQueries_) {
    if (!query.isAvailable()) {
      log().info("IpQuery[{}] 不可用", query.providerName());
      continue;
    }
    if (auto detail = query.get()) {
      ref_.store(std::make_shared<const IpDetail>(*detail));
      return IpDetailFallback(false, std::move(detail));
    }
  }
  if (!fallback) return std::nullopt;
  auto last = ref_.load();
  return IpDetailFallback(true, last ? std::optional<IpDetail>(*last) : std::nullopt);
}

std::optional<IpDetail> IpQueryService::get(const std::string& ip) {
  for (IpQuery& query : ipQueries_) {
    if (!query.isAvailable()) continue;
    if (auto detail = query.get(ip)) {
      ref_.store(std::make_shared<const IpDetail>(*detail));
      return detail;
    }
  }
  return std::nullopt;
}

}  // namespace sondex::client::ip
