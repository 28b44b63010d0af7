#include "client/service/sondex_service.hpp"

#include <optional>
#include <stdexcept>
#include <vector>

#include "client/dns/local_dns.hpp"
#include "client/dns/server_specified_dns.hpp"
#include "client/util/exceptions.hpp"
#include "client/util/log/logger.hpp"

namespace sondex::client::service {
namespace {

constexpr auto log = util::namedLogger<"com.zov.sondex.client.service.SondexService">;

constexpr const char* kUnknown = "无法获取";

// Called inside the tasks, so a missing set becomes that task's failure and does not stop the
// submission of the others. The returned reference points into the optional and is valid only as
// long as its owner.
const TextSet& required(const std::optional<TextSet>& set, const char* name) {
  if (!set) throw std::invalid_argument(std::string(name) + " is not configured");
  return *set;
}

vo::SondexResult::DnsResults lookUpAll(dns::Dns& resolver, const TextSet& domains, bool cacheable) {
  vo::SondexResult::DnsResults results;
  for (const auto& domain : domains) {
    auto result = resolver.query(domain, cacheable);
    // Taken before the call below, which gives the result away by move while it needs the key.
    std::string key = result.domain();
    results.put(std::move(key), std::move(result));
  }
  return results;
}

}  // namespace

DnsResolvers DnsResolvers::system() {
  return {[]() -> dns::Dns& { return dns::LocalDns::INSTANCE(); },
          [](const std::string& address) -> std::unique_ptr<dns::Dns> {
            return std::make_unique<dns::ServerSpecifiedDns>(address);
          }};
}

SondexService::SondexService(ConfigService& configService, http::RequestService& requestService,
                             ip::IpQueryService& ipQueryService,
                             dns::LocalDnsIpQueryService& localDnsIpQueryService,
                             DnsResolvers resolvers)
    : configService_(configService),
      requestService_(requestService),
      ipQueryService_(ipQueryService),
      localDnsIpQueryService_(localDnsIpQueryService),
      resolvers_(std::move(resolvers)) {}

vo::SondexResult SondexService::sondex() {
  // One snapshot for the whole round; the tasks keep it alive while they run.
  std::shared_ptr<const Config> config = configService_.get();

  using IpTask = TaskHandle<std::optional<ip::IpDetailFallback>>;
  using EgressTask = TaskHandle<std::optional<dns::LocalDnsIpFallback>>;
  using LocalTask = TaskHandle<vo::SondexResult::DnsResults>;
  using ServerTask = TaskHandle<vo::SondexResult::ServerDnsResults>;
  // An empty handle means the section was absent from the configuration; its part of the result is
  // then left unset.
  std::optional<IpTask> ipTask;
  std::optional<EgressTask> egressTask;
  std::optional<LocalTask> localTask;
  std::optional<ServerTask> serverTask;
  std::vector<TaskHandle<http::RequestDetail>> requestTasks;

  if (const auto& ipInfo = config->getIpInfo()) {
    // Copied by value, so this task does not need the snapshot.
    bool fallback = ipInfo->isCacheFallback();
    ipTask = taskExecutor_.submit([this, fallback] { return ipQueryService_.get(fallback); });
  }
  if (config->getLocalDns()) {
    egressTask = taskExecutor_.submit([this] { return localDnsIpQueryService_.get(true); });
    localTask = taskExecutor_.submit([this, config] {
      const auto& localDns = *config->getLocalDns();
      return lookUpAll(resolvers_.local(), required(localDns.getDomains(), "localDns.domains"),
                       !localDns.isCacheDisabled());
    });
  }
  if (config->getSpecifiedDns()) {
    serverTask = taskExecutor_.submit([this, config] {
      const auto& specified = *config->getSpecifiedDns();
      bool cacheable = !specified.isCacheDisabled();
      vo::SondexResult::ServerDnsResults results;
      // Servers are queried one after another within this single task, so an exception from one
      // also loses the results gathered from those before it.
      for (const auto& address :
           required(specified.getDnsAddresses(), "specifiedDns.dnsAddresses")) {
        auto resolver = resolvers_.server(address);
        results.put(address,
                    lookUpAll(*resolver, required(specified.getDomains(), "specifiedDns.domains"),
                              cacheable));
      }
      return results;
    });
  }
  if (const auto& requests = config->getRequests()) {
    for (const auto& request : *requests) {
      // The request is captured by reference, so config must be captured beside it: the task can
      // outlive this call when an earlier wait fails.
      requestTasks.push_back(taskExecutor_.submit(
          [this, config, &request] { return requestService_.execute(request); }));
    }
  }

  vo::SondexResult result;
  result.setTenantId(kUnknown).setUserId(kUnknown);
  try {
    // The first wait that throws skips the later ones: if localTask fails, the server and request
    // results are not collected, though their tasks run on. Dropping those handles does not block,
    // because their futures come from packaged tasks.
    if (ipTask) result.setIpInfo(ipTask->get());
    if (egressTask) result.setLocalDnsIpInfo(egressTask->get());
    if (localTask) result.setLocalDns(localTask->get());
    if (serverTask) result.setServerDns(serverTask->get());
    if (!requestTasks.empty()) {
      vo::SondexResult::RequestResults requests;
      for (auto& task : requestTasks) {
        http::RequestDetail detail = task.get();
        const Request& request = *detail.getRequest();
        // An absent part counts as empty, so method GET without a URL gives the key "GET:".
        // Requests with the same method and URL share one key.
        requests.put(request.getMethod().value_or("") + ":" + request.getUrl().value_or(""),
                     detail.toResult());
      }
      result.setRequests(std::move(requests));
    }
    result.reportCurrent().setSuccess(true);
  } catch (...) {
    log().error(std::current_exception(), "执行检测发生异常");
    result.reportCurrent().setSuccess(false).setError(
        util::Exceptions::extract(std::current_exception()));
  }
  return result;
}

void SondexService::destroy() { taskExecutor_.close(); }

}  // namespace sondex::client::service
