#include "client/ip/machine_address_lookup.hpp"

#include <optional>
#include <utility>

#include "client/ip/ip_api_query.hpp"
#include "client/ip/ip_info_query.hpp"
#include "client/ip/ip_query_service.hpp"

namespace sondex::client::ip {

ProviderFactory machineAddressProviders(std::string ipApiHost, std::string ipInfoHost) {
  return [ipApi = std::move(ipApiHost), ipInfo = std::move(ipInfoHost)] {
    std::vector<std::unique_ptr<IpQuery>> providers;
    providers.push_back(std::make_unique<IpApiQuery>(ipApi));
    providers.push_back(std::make_unique<IpInfoQuery>(ipInfo));
    return providers;
  };
}

std::function<util::PublicAddressAnswer()> machineAddressLookup(ProviderFactory providers) {
  return [providers = std::move(providers)] {
    auto made = providers();
    IpQueryService::Providers refs;
    for (auto& p : made) refs.emplace_back(*p);
    auto answer = IpQueryService(std::move(refs)).get(false);
    util::PublicAddressAnswer out;
    if (answer && answer->detail()) {
      out.detail = answer->detail()->toString();
      out.ip = answer->detail()->ip();
    }
    return out;
  };
}

}  // namespace sondex::client::ip
