/*
 * Holds the outcome of a probe round as a plain value: a success flag plus optional parts, where
 * an absent part differs from one that is present but empty. Setters return the object itself, so
 * a result can be filled in one chained expression and stamped last with reportCurrent. It has no
 * lock, so filling and reading it at the same time from different threads needs outside ordering.
 */
#pragma once

#include <optional>
#include <string>

#include "client/dns/dns_query_result.hpp"
#include "client/dns/local_dns_ip_fallback.hpp"
#include "client/http/request_detail.hpp"
#include "client/ip/ip_detail_fallback.hpp"
#include "client/json/json_fields.hpp"
#include "client/util/ordered.hpp"
#include "client/util/time_util.hpp"

namespace sondex::client::vo {

/// The document of one probe round: whether it ran to its end, what each probe family measured,
/// when it ended and the session it is sent on. Filled by the one thread that runs the round,
/// then handed to the control channel.
class SondexResult {
 public:
  using DnsResults = util::OrderedMap<std::string, dns::DnsQueryResult>;
  using ServerDnsResults = util::OrderedMap<std::string, DnsResults>;
  using RequestResults = util::OrderedMap<std::string, http::RequestResult>;

  // Leaves each optional part absent and success false.
  SondexResult() = default;
  // The three ids share one type, so swapped arguments compile without complaint; keep to the
  // order of the fields.
  SondexResult(std::optional<std::string> sessionId, std::optional<std::string> tenantId,
               std::optional<std::string> userId, bool success, std::optional<std::string> error,
               std::optional<ip::IpDetailFallback> ipInfo,
               std::optional<dns::LocalDnsIpFallback> localDnsIpInfo,
               std::optional<DnsResults> localDns, std::optional<ServerDnsResults> serverDns,
               std::optional<RequestResults> requests,
               std::optional<util::LocalDateTime> reportTime);

  // The getters that return references point into this object: they are valid only while it lives
  // and show what later setters write.
  const std::optional<std::string>& getSessionId() const { return sessionId_; }
  const std::optional<std::string>& getTenantId() const { return tenantId_; }
  const std::optional<std::string>& getUserId() const { return userId_; }
  bool isSuccess() const { return success_; }
  const std::optional<std::string>& getError() const { return error_; }
  const std::optional<ip::IpDetailFallback>& getIpInfo() const { return ipInfo_; }
  const std::optional<dns::LocalDnsIpFallback>& getLocalDnsIpInfo() const {
    return localDnsIpInfo_;
  }
  const std::optional<DnsResults>& getLocalDns() const { return localDns_; }
  // Two levels: each outer key holds a DnsResults map of its own.
  const std::optional<ServerDnsResults>& getServerDns() const { return serverDns_; }
  const std::optional<RequestResults>& getRequests() const { return requests_; }
  const std::optional<util::LocalDateTime>& getReportTime() const { return reportTime_; }

  // Setters take their argument by value and move it in, so a caller can hand over a large map
  // with std::move and avoid a copy.
  SondexResult& setSessionId(std::optional<std::string> v);
  SondexResult& setTenantId(std::optional<std::string> v);
  SondexResult& setUserId(std::optional<std::string> v);
  SondexResult& setSuccess(bool v);
  SondexResult& setError(std::optional<std::string> v);
  SondexResult& setIpInfo(std::optional<ip::IpDetailFallback> v);
  SondexResult& setLocalDnsIpInfo(std::optional<dns::LocalDnsIpFallback> v);
  SondexResult& setLocalDns(std::optional<DnsResults> v);
  SondexResult& setServerDns(std::optional<ServerDnsResults> v);
  SondexResult& setRequests(std::optional<RequestResults> v);
  // Shares its field with reportCurrent; whichever is called last wins.
  SondexResult& setReportTime(std::optional<util::LocalDateTime> v);

  /// Stamps `reportTime` with the machine's local date-time now.
  SondexResult& reportCurrent();

  // Compares all fields, the report time included, so two results alike but for their stamp are
  // unequal.
  bool operator==(const SondexResult&) const = default;
  /// "SondexResult(sessionId=..., tenantId=..., ..., reportTime=...)".
  std::string toString() const;

 private:
  // A new field is picked up by operator== on its own, but the constructor, toString and to_json
  // each need it added by hand.
  std::optional<std::string> sessionId_;
  std::optional<std::string> tenantId_;
  std::optional<std::string> userId_;
  // Starts false, so a result that is never marked reads as unsuccessful.
  bool success_ = false;
  std::optional<std::string> error_;
  std::optional<ip::IpDetailFallback> ipInfo_;
  std::optional<dns::LocalDnsIpFallback> localDnsIpInfo_;
  std::optional<DnsResults> localDns_;
  std::optional<ServerDnsResults> serverDns_;
  std::optional<RequestResults> requests_;
  std::optional<util::LocalDateTime> reportTime_;
};

/// Members in field order; absent ones left out, "success" always, empty maps as {}.
void to_json(json::OrderedJson& out, const SondexResult& result);

}  // namespace sondex::client::vo
