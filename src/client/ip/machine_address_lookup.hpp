#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/ip/ip_query.hpp"
#include "client/util/ip_util.hpp"

namespace sondex::client::ip {

/// Makes the providers of one machine-address lookup.
using ProviderFactory = std::function<std::vector<std::unique_ptr<IpQuery>>()>;

/// New `IpApiQuery` and `IpInfoQuery` on the given hosts, for the machine address alone: the
/// round's providers keep their pause state apart from it.
ProviderFactory machineAddressProviders(std::string ipApiHost, std::string ipInfoHost);

/// The public-address lookup of `util::IpUtil`: a private `IpQueryService` over the providers
/// that `providers` makes for the one lookup, asked without fallback, dropped after it.
std::function<util::PublicAddressAnswer()> machineAddressLookup(ProviderFactory providers);

}  // namespace sondex::client::ip
