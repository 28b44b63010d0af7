#include "client/dns/local_dns_ip_query_service.hpp"

#include <string_view>

#include "client/util/log/logger.hpp"
#include "client/util/order.hpp"
#include "client/util/text.hpp"

namespace sondex::client::dns {
namespace {

const util::Logger& log() {
  static const util::Logger logger("com.zov.sondex.client.dns.LocalDnsIpQueryService");
  return logger;
}

}  // namespace

LocalDnsIpQueryService::LocalDnsIpQueryService(Providers queries)
    : queries_(util::sortedByOrder(std::move(queries))) {
  auto first = get(true);
  if (first && first->localDns()) {
    // The page greets its own users; the greeting is dropped from the log line only.
    std::string shown = *first->localDns();
    util::replaceAll(shown, "您好，尊敬的网易用户<br>", "");
    util::replaceAll(shown, "网易", "");
    log().info("当前机器 LocalDns 递归公网 IP 信息：{}", shown);
  }
}

std::optional<LocalDnsIpFallback> LocalDnsIpQueryService::get(bool fallback) {
  for (LocalDnsIpQuery& query : queries_) {
    if (auto answer = query.get()) {
      ref_.store(std::make_shared<const std::string>(*answer));
      return LocalDnsIpFallback(false, std::move(answer));
    }
  }
  if (!fallback) return std::nullopt;
  auto last = ref_.load();
  return LocalDnsIpFallback(true, last ? std::optional<std::string>(*last) : std::nullopt);
}

}  // namespace sondex::client::dns
