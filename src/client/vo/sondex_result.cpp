#include "client/vo/sondex_result.hpp"

#include "client/util/json_util.hpp"

namespace sondex::client::vo {
namespace {

// A plain overload, preferred over the template below for strings, which have no toString() for it
// to call.
std::string text(const std::optional<std::string>& v) { return v ? *v : "null"; }

template <class T>
std::string text(const std::optional<T>& v) {
  return v ? v->toString() : "null";
}

template <class V>
std::string mapText(const util::OrderedMap<std::string, V>& map) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : map) {
    out += (first ? "" : ", ") + key + "=";
    if constexpr (requires(const V& v) { v.toString(); }) {
      out += value.toString();
    } else {
      out += mapText(value);
    }
    first = false;
  }
  return out + "}";
}

// More specialised than the optional<T> template, so overload resolution picks it for maps. An
// empty map prints "{}", an absent one "null".
template <class V>
std::string text(const std::optional<util::OrderedMap<std::string, V>>& v) {
  return v ? mapText(*v) : "null";
}

template <class V>
json::OrderedJson mapJson(const util::OrderedMap<std::string, V>& map) {
  json::OrderedJson out = json::OrderedJson::object();
  for (const auto& [key, value] : map) {
    if constexpr (requires(const V& v) { mapJson(v); }) {
      out[key] = mapJson(value);
    } else {
      out[key] = value;
    }
  }
  return out;
}

}  // namespace

SondexResult::SondexResult(std::optional<std::string> sessionId,
                           std::optional<std::string> tenantId, std::optional<std::string> userId,
                           bool success, std::optional<std::string> error,
                           std::optional<ip::IpDetailFallback> ipInfo,
                           std::optional<dns::LocalDnsIpFallback> localDnsIpInfo,
                           std::optional<DnsResults> localDns,
                           std::optional<ServerDnsResults> serverDns,
                           std::optional<RequestResults> requests,
                           std::optional<util::LocalDateTime> reportTime)
    : sessionId_(std::move(sessionId)),
      tenantId_(std::move(tenantId)),
      userId_(std::move(userId)),
      success_(success),
      error_(std::move(error)),
      ipInfo_(std::move(ipInfo)),
      localDnsIpInfo_(std::move(localDnsIpInfo)),
      localDns_(std::move(localDns)),
      serverDns_(std::move(serverDns)),
      requests_(std::move(requests)),
      reportTime_(reportTime) {}

// The arguments are a name, a member and a type: none can stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define SONDEX_SETTER(Name, field, Type)          \
  SondexResult& SondexResult::set##Name(Type v) { \
    field = std::move(v);                         \
    return *this;                                 \
  }
// NOLINTEND(bugprone-macro-parentheses)
SONDEX_SETTER(SessionId, sessionId_, std::optional<std::string>)
SONDEX_SETTER(TenantId, tenantId_, std::optional<std::string>)
SONDEX_SETTER(UserId, userId_, std::optional<std::string>)
SONDEX_SETTER(Success, success_, bool)
SONDEX_SETTER(Error, error_, std::optional<std::string>)
SONDEX_SETTER(IpInfo, ipInfo_, std::optional<ip::IpDetailFallback>)
SONDEX_SETTER(LocalDnsIpInfo, localDnsIpInfo_, std::optional<dns::LocalDnsIpFallback>)
SONDEX_SETTER(LocalDns, localDns_, std::optional<DnsResults>)
SONDEX_SETTER(ServerDns, serverDns_, std::optional<ServerDnsResults>)
SONDEX_SETTER(Requests, requests_, std::optional<RequestResults>)
SONDEX_SETTER(ReportTime, reportTime_, std::optional<util::LocalDateTime>)
#undef SONDEX_SETTER

SondexResult& SondexResult::reportCurrent() {
  // Replaces any time set earlier.
  reportTime_ = util::TimeUtil::dateTimeNow();
  return *this;
}

std::string SondexResult::toString() const {
  // The parentheses around the success choice are needed, since ?: binds more loosely than +.
  return "SondexResult(sessionId=" + text(sessionId_) + ", tenantId=" + text(tenantId_) +
         ", userId=" + text(userId_) + ", success=" + (success_ ? "true" : "false") +
         ", error=" + text(error_) + ", ipInfo=" + text(ipInfo_) +
         ", localDnsIpInfo=" + text(localDnsIpInfo_) + ", localDns=" + text(localDns_) +
         ", serverDns=" + text(serverDns_) + ", requests=" + text(requests_) +
         ", reportTime=" + text(reportTime_) + ")";
}

void to_json(json::OrderedJson& out, const SondexResult& r) {
  // Drops whatever `out` held. A default-constructed result gives just {"success":false}.
  out = json::OrderedJson::object();
  json::putIfPresent(out, "sessionId", r.getSessionId());
  json::putIfPresent(out, "tenantId", r.getTenantId());
  json::putIfPresent(out, "userId", r.getUserId());
  out["success"] = r.isSuccess();
  json::putIfPresent(out, "error", r.getError());
  json::putIfPresent(out, "ipInfo", r.getIpInfo());
  json::putIfPresent(out, "localDnsIpInfo", r.getLocalDnsIpInfo());
  // The maps are checked here because mapJson takes a map, not an optional, and an empty optional
  // must not be dereferenced.
  if (r.getLocalDns()) out["localDns"] = mapJson(*r.getLocalDns());
  if (r.getServerDns()) out["serverDns"] = mapJson(*r.getServerDns());
  if (r.getRequests()) out["requests"] = mapJson(*r.getRequests());
  if (r.getReportTime()) out["reportTime"] = util::writeLocalDateTime(*r.getReportTime());
}

}  // namespace sondex::client::vo
