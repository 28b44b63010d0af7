#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/dns/local_dns_ip_query.hpp"
#include "client/util/url.hpp"

namespace sondex::client::dns {

/// Provider "netease": NetEase's DNS-egress lookup page, read with two GETs (the page, then
/// the address of the frame it embeds). Keeps no state between calls; any thread.
class NeteaseLocalDnsIpQuery final : public LocalDnsIpQuery {
 public:
  static constexpr const char* kDefaultHost = "nstool.netease.com";

  /// `host` of the lookup page, may carry ":port"; the page is "https://" + host + "/".
  explicit NeteaseLocalDnsIpQuery(const std::string& host = kDefaultHost);

  int getOrder() const override { return 0; }
  std::string providerName() const override { return "netease"; }
  std::optional<std::string> get() override;

  const util::Url& neteaseUri() const { return neteaseUri_; }

  /// The frame address that `page` names after "src=" (searched from the first "iframe ", or
  /// from the start without one), empty when the page names an empty one; throws when the page
  /// has no "src=" there or the delimiter after it is not closed.
  static std::string frameAddress(std::string_view page);

 private:
  util::Url neteaseUri_;  // NETEASE_URI
};

}  // namespace sondex::client::dns
