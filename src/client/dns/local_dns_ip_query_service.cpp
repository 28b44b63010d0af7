#include "client/dns/local_dns_ip_query_service.hpp"

#include <string_view>

#include "client/util/log/logger.hpp"
#include "client/util/text.hpp"

namespace sondex::client::dns {
namespace {

constexpr auto log = util::namedLogger<"com.zov.sondex.client.dns.LocalDnsIpQueryService">;

}  // namespace

LocalDnsIpQueryService::LocalDnsIpQueryService(Providers queries) : queries_(std::move(queries)) {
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
  return queries_.answer<LocalDnsIpFallback>(fallback,
                                             [](LocalDnsIpQuery& query) { return query.get(); });
}

}  // namespace sondex::client::dns
