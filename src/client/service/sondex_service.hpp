#pragma once

#include <functional>
#include <memory>
#include <string>

#include "client/dns/dns.hpp"
#include "client/dns/local_dns_ip_query_service.hpp"
#include "client/http/request_service.hpp"
#include "client/ip/ip_query_service.hpp"
#include "client/service/config_service.hpp"
#include "client/service/task_executor.hpp"
#include "client/vo/sondex_result.hpp"

namespace sondex::client::service {

/// Where the DNS lookups of a round go: the machine's resolver and a new resolver per named
/// server. The defaults use the machine's own configuration.
struct DnsResolvers {
  std::function<dns::Dns&()> local;
  std::function<std::unique_ptr<dns::Dns>(const std::string& address)> server;

  static DnsResolvers system();
};

/// Runs one probe round: takes the current configuration once, starts a task per switched-on
/// family and per HTTP request (each on a thread of its own), waits for them in a fixed order and
/// fills the result document. Two rounds may run at once (the timer's and a requested one);
/// they share only the executor and the collaborators.
class SondexService {
 public:
  SondexService(ConfigService& configService, http::RequestService& requestService,
                ip::IpQueryService& ipQueryService,
                dns::LocalDnsIpQueryService& localDnsIpQueryService,
                DnsResolvers resolvers = DnsResolvers::system());

  /// The round's document; a failed wait gives `success` false with `error` set. Throws only
  /// when a task cannot be submitted (after `destroy`).
  vo::SondexResult sondex();

  /// Refuses further tasks and returns when every task started so far has ended.
  void destroy();

 private:
  ConfigService& configService_;
  http::RequestService& requestService_;
  ip::IpQueryService& ipQueryService_;
  dns::LocalDnsIpQueryService& localDnsIpQueryService_;
  DnsResolvers resolvers_;
  TaskExecutor taskExecutor_;
};

}  // namespace sondex::client::service
