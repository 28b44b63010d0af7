/*
 * Forms a tree of values: Config holds the optional sections and the list of Request objects, and
 * each Request holds its JpValue checks. Everything is owned by value, so copying a Config copies
 * the whole tree. Optional members keep "absent" apart from "empty", and the equality, hashes and
 * texts respect that difference. Setters store what they get without checking it, and nothing here
 * locks, so changes have to be finished before an object is shared between threads.
 */
#pragma once

// The probe configuration that the server pushes: what one probe round measures and how often
// the round timer starts one. Plain values, made by the configuration binder and read-only once
// ConfigService publishes them.
//
// Equality compares every field; sets and maps are equal when they hold the same elements or
// entries, whatever their order. `std::hash` is consistent with it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/util/ordered.hpp"

namespace sondex {

using TextSet = client::util::OrderedSet<std::string>;
using TextMap = client::util::OrderedMap<std::string, std::string>;

/// Settings of the public-IP information probe.
class IpInfo {
 public:
  IpInfo() = default;
  explicit IpInfo(bool cacheFallback) : cacheFallback_(cacheFallback) {}

  // The getters of single flags and numbers return copies, unlike those of optional members, which
  // return references into the object.
  bool isCacheFallback() const { return cacheFallback_; }
  void setCacheFallback(bool v) { cacheFallback_ = v; }

  // Can be defaulted because a lone flag has no order to ignore; the classes with sets or maps
  // spell theirs out.
  bool operator==(const IpInfo&) const = default;
  std::string toString() const;

 private:
  // A default-constructed object has the fallback on; the one-argument constructor replaces this
  // value.
  bool cacheFallback_ = true;
};

/// Settings of the lookups through the machine's own DNS server.
class LocalDns {
 public:
  LocalDns() = default;
  // Takes the set by value and moves it: a caller can hand over its own set with std::move or pass
  // an lvalue to keep it.
  LocalDns(bool cacheDisabled, std::optional<TextSet> domains)
      : cacheDisabled_(cacheDisabled), domains_(std::move(domains)) {}

  bool isCacheDisabled() const { return cacheDisabled_; }
  void setCacheDisabled(bool v) { cacheDisabled_ = v; }
  // The reference is valid while this object lives, and its content changes with the next
  // setDomains(). Test it for a value before use.
  const std::optional<TextSet>& getDomains() const { return domains_; }
  void setDomains(std::optional<TextSet> v) { domains_ = std::move(v); }

  // Ignores the order of the domains, which is why it is not defaulted.
  bool operator==(const LocalDns& other) const;
  std::string toString() const;

 private:
  bool cacheDisabled_ = true;
  // Absent after default construction, which differs from a set with no names in equality and in
  // text: "null" against "[]".
  std::optional<TextSet> domains_;
};

/// Settings of the lookups through the DNS servers that the configuration names.
class SpecifiedDns {
 public:
  SpecifiedDns() = default;
  // Two neighbouring parameters have the same type, so swapped arguments still compile: the server
  // addresses come first, the domains second.
  SpecifiedDns(bool cacheDisabled, std::optional<TextSet> dnsAddresses,
               std::optional<TextSet> domains)
      : cacheDisabled_(cacheDisabled),
        dnsAddresses_(std::move(dnsAddresses)),
        domains_(std::move(domains)) {}

  bool isCacheDisabled() const { return cacheDisabled_; }
  void setCacheDisabled(bool v) { cacheDisabled_ = v; }
  const std::optional<TextSet>& getDnsAddresses() const { return dnsAddresses_; }
  void setDnsAddresses(std::optional<TextSet> v) { dnsAddresses_ = std::move(v); }
  const std::optional<TextSet>& getDomains() const { return domains_; }
  void setDomains(std::optional<TextSet> v) { domains_ = std::move(v); }

  // Both sets compare without regard to order, but each only with its counterpart.
  bool operator==(const SpecifiedDns& other) const;
  std::string toString() const;

 private:
  bool cacheDisabled_ = true;
  std::optional<TextSet> dnsAddresses_;
  std::optional<TextSet> domains_;
};

/// One HTTP probe with its checks on the response.
class Request {
 public:
  /// One check on a JSON response body. It has no equality of its own: two checks are the same
  /// only when they are the same object.
  class JpValue {
   public:
    const std::optional<std::string>& getJsonPath() const { return jsonPath_; }
    // Changes the check in place, so its identity, and with it the equality and hash of the
    // request that holds it, stays the same.
    void setJsonPath(std::optional<std::string> v) { jsonPath_ = std::move(v); }
    const std::optional<std::string>& getValue() const { return value_; }
    void setValue(std::optional<std::string> v) { value_ = std::move(v); }

    /// An identity text such as "sondex::Request::JpValue@7ffd5c1e2a40".
    std::string toString() const;

   private:
    std::optional<std::string> jsonPath_;
    std::optional<std::string> value_;
  };

  Request() = default;
  // The order of the parameters is that of the fields. Both header maps have the same type, so the
  // compiler does not notice if they are swapped.
  Request(std::optional<std::string> method, std::optional<std::string> url,
          std::optional<std::string> contentType, std::optional<TextMap> headers,
          std::optional<std::string> body, bool withCredentials,
          std::optional<std::int32_t> rspCodeConstraint,
          std::optional<TextMap> rspHeadersConstraint,
          std::optional<std::vector<JpValue>> rspBodyConstraint);

  const std::optional<std::string>& getMethod() const { return method_; }
  void setMethod(std::optional<std::string> v) { method_ = std::move(v); }
  const std::optional<std::string>& getUrl() const { return url_; }
  void setUrl(std::optional<std::string> v) { url_ = std::move(v); }
  const std::optional<std::string>& getContentType() const { return contentType_; }
  void setContentType(std::optional<std::string> v) { contentType_ = std::move(v); }
  const std::optional<TextMap>& getHeaders() const { return headers_; }
  void setHeaders(std::optional<TextMap> v) { headers_ = std::move(v); }
  const std::optional<std::string>& getBody() const { return body_; }
  void setBody(std::optional<std::string> v) { body_ = std::move(v); }
  bool isWithCredentials() const { return withCredentials_; }
  void setWithCredentials(bool v) { withCredentials_ = v; }
  // An absent constraint is distinct from a constraint of 0.
  const std::optional<std::int32_t>& getRspCodeConstraint() const { return rspCodeConstraint_; }
  void setRspCodeConstraint(std::optional<std::int32_t> v) { rspCodeConstraint_ = v; }
  const std::optional<TextMap>& getRspHeadersConstraint() const { return rspHeadersConstraint_; }
  void setRspHeadersConstraint(std::optional<TextMap> v) { rspHeadersConstraint_ = std::move(v); }
  // Copying the returned list creates new checks, which are not equal to the ones held here.
  const std::optional<std::vector<JpValue>>& getRspBodyConstraint() const {
    return rspBodyConstraint_;
  }
  // A list moved in keeps its elements where they are; a list passed as an lvalue is copied first,
  // which gives the checks new identities.
  void setRspBodyConstraint(std::optional<std::vector<JpValue>> v) {
    rspBodyConstraint_ = std::move(v);
  }

  // A copy of a request with at least one check is not equal to its source, because the copy holds
  // its own check objects. Without checks, a copy is equal.
  bool operator==(const Request& other) const;
  std::string toString() const;

 private:
  std::optional<std::string> method_;
  std::optional<std::string> url_;
  std::optional<std::string> contentType_;
  std::optional<TextMap> headers_;
  std::optional<std::string> body_;
  // Set here because a plain bool has no absent state and would otherwise start with an
  // indeterminate value.
  bool withCredentials_ = false;
  std::optional<std::int32_t> rspCodeConstraint_;
  std::optional<TextMap> rspHeadersConstraint_;
  std::optional<std::vector<JpValue>> rspBodyConstraint_;
};

/// The root of the probe configuration.
class Config {
 public:
  // Applies to default construction only; the five-argument constructor and setPeriod() store the
  // number given, including zero or a negative one.
  static constexpr std::int32_t kDefaultPeriod = 600;

  Config() = default;
  Config(std::int32_t period, std::optional<IpInfo> ipInfo, std::optional<LocalDns> localDns,
         std::optional<SpecifiedDns> specifiedDns, std::optional<std::vector<Request>> requests)
      : period_(period),
        ipInfo_(std::move(ipInfo)),
        localDns_(std::move(localDns)),
        specifiedDns_(std::move(specifiedDns)),
        requests_(std::move(requests)) {}

  std::int32_t getPeriod() const { return period_; }
  void setPeriod(std::int32_t v) { period_ = v; }
  const std::optional<IpInfo>& getIpInfo() const { return ipInfo_; }
  void setIpInfo(std::optional<IpInfo> v) { ipInfo_ = std::move(v); }
  const std::optional<LocalDns>& getLocalDns() const { return localDns_; }
  void setLocalDns(std::optional<LocalDns> v) { localDns_ = std::move(v); }
  const std::optional<SpecifiedDns>& getSpecifiedDns() const { return specifiedDns_; }
  void setSpecifiedDns(std::optional<SpecifiedDns> v) { specifiedDns_ = std::move(v); }
  const std::optional<std::vector<Request>>& getRequests() const { return requests_; }
  void setRequests(std::optional<std::vector<Request>> v) { requests_ = std::move(v); }

  // Compares the period, the sections and then the requests in list order. Two configurations read
  // separately from the same text are therefore unequal as soon as one request has a check, so
  // inequality does not prove that the settings changed.
  bool operator==(const Config&) const = default;
  std::string toString() const;

 private:
  std::int32_t period_ = kDefaultPeriod;
  std::optional<IpInfo> ipInfo_;
  std::optional<LocalDns> localDns_;
  std::optional<SpecifiedDns> specifiedDns_;
  std::optional<std::vector<Request>> requests_;
};

}  // namespace sondex

// The specializations are declared in the header so that they are known before a use could
// instantiate the primary template. The hash of Config relies on those of its members.
template <>
struct std::hash<sondex::IpInfo> {
  std::size_t operator()(const sondex::IpInfo& v) const;
};
template <>
struct std::hash<sondex::LocalDns> {
  std::size_t operator()(const sondex::LocalDns& v) const;
};
template <>
struct std::hash<sondex::SpecifiedDns> {
  std::size_t operator()(const sondex::SpecifiedDns& v) const;
};
// Follows the identity of the checks: a copy of a request with checks will not find its source in
// an unordered container.
template <>
struct std::hash<sondex::Request> {
  std::size_t operator()(const sondex::Request& v) const;
};
template <>
struct std::hash<sondex::Config> {
  std::size_t operator()(const sondex::Config& v) const;
};
