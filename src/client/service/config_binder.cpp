#include "client/service/config_binder.hpp"

#include "client/util/binding/property_binder.hpp"

namespace sondex::client::service {
namespace {

using util::Binder;
using util::KeyPath;

// Hands a bound value to a setter; tells whether there was one.
template <class V, class Set>
bool put(std::optional<V> value, Set set) {
  // Skipping the setter keeps the field's default, and the result lets callers tell an object with
  // bound fields from an untouched one.
  if (!value) return false;
  set(std::move(*value));
  return true;
}

// An absent list stays absent, so put leaves the field alone, while a present but empty list
// becomes an empty set that is handed to the setter.
std::optional<TextSet> textSet(std::optional<std::vector<std::string>> items) {
  if (!items) return std::nullopt;
  TextSet set;
  for (auto& item : *items) set.insert(std::move(item));
  return set;
}

bool bindIpInfo(const Binder& b, const KeyPath& p, IpInfo& o) {
  return put(b.bindBoolean(p.child("cacheFallback")), [&](bool v) { o.setCacheFallback(v); });
}

bool bindLocalDns(const Binder& b, const KeyPath& p, LocalDns& o) {
  bool any = put(b.bindBoolean(p.child("cacheDisabled")), [&](bool v) { o.setCacheDisabled(v); });
  // The |= evaluates its right side even when any is already true. Writing any = any || put(...)
  // would skip the remaining fields after the first one found.
  any |= put(textSet(b.bindTextList(p.child("domains"))), [&](TextSet v) { o.setDomains(v); });
  return any;
}

bool bindSpecifiedDns(const Binder& b, const KeyPath& p, SpecifiedDns& o) {
  bool any = put(b.bindBoolean(p.child("cacheDisabled")), [&](bool v) { o.setCacheDisabled(v); });
  any |= put(textSet(b.bindTextList(p.child("dnsAddresses"))),
             [&](TextSet v) { o.setDnsAddresses(std::move(v)); });
  any |= put(textSet(b.bindTextList(p.child("domains"))),
             [&](TextSet v) { o.setDomains(std::move(v)); });
  return any;
}

bool bindJpValue(const Binder& b, const KeyPath& p, Request::JpValue& o) {
  bool any = put(b.bindText(p.child("jsonPath")), [&](std::string v) { o.setJsonPath(v); });
  any |= put(b.bindText(p.child("value")), [&](std::string v) { o.setValue(v); });
  return any;
}

bool bindRequest(const Binder& b, const KeyPath& p, Request& o) {
  // Takes the setter as a member pointer, so a text field needs only its key and its setter; map
  // does the same for fields holding a TextMap.
  auto text = [&](const char* name, auto setter) {
    return put(b.bindText(p.child(name)), [&](std::string v) { (o.*setter)(std::move(v)); });
  };
  auto map = [&](const char* name, auto setter) {
    return put(b.bindTextMap(p.child(name)), [&](TextMap v) { (o.*setter)(std::move(v)); });
  };
  bool any = text("method", &Request::setMethod);
  any |= text("url", &Request::setUrl);
  any |= text("contentType", &Request::setContentType);
  any |= map("headers", &Request::setHeaders);
  any |= text("body", &Request::setBody);
  any |= put(b.bindBoolean(p.child("withCredentials")), [&](bool v) { o.setWithCredentials(v); });
  // Unlike period in bindConfigFields, this number is bound with emptyIsAbsent set, so the two
  // calls are not interchangeable.
  any |= put(b.bindInt32(p.child("rspCodeConstraint"), /*emptyIsAbsent=*/true),
             [&](std::int32_t v) { o.setRspCodeConstraint(v); });
  any |= map("rspHeadersConstraint", &Request::setRspHeadersConstraint);
  any |=
      put(b.bindObjectList<Request::JpValue>(p.child("rspBodyConstraint"), "JpValue", bindJpValue),
          [&](std::vector<Request::JpValue> v) { o.setRspBodyConstraint(std::move(v)); });
  return any;
}

// The nested results arrive as optionals like the plain ones, so an object or list that was not
// bound leaves its default in the Config.
bool bindConfigFields(const Binder& b, const KeyPath& p, Config& o) {
  bool any = put(b.bindInt32(p.child("period")), [&](std::int32_t v) { o.setPeriod(v); });
  any |= put(b.bindObject<IpInfo>(p.child("ipInfo"), "IpInfo", bindIpInfo),
             [&](IpInfo v) { o.setIpInfo(v); });
  any |= put(b.bindObject<LocalDns>(p.child("localDns"), "LocalDns", bindLocalDns),
             [&](LocalDns v) { o.setLocalDns(std::move(v)); });
  any |= put(b.bindObject<SpecifiedDns>(p.child("specifiedDns"), "SpecifiedDns", bindSpecifiedDns),
             [&](SpecifiedDns v) { o.setSpecifiedDns(std::move(v)); });
  any |= put(b.bindObjectList<Request>(p.child("requests"), "Request", bindRequest),
             [&](std::vector<Request> v) { o.setRequests(std::move(v)); });
  return any;
}

}  // namespace

// Gives nothing when the Binder finds no Config under the root key, so callers must handle an
// empty result.
std::optional<Config> bindConfig(const util::PropertySources& sources) {
  return Binder(sources).bindObject<Config>(KeyPath().child(kConfigRoot), "Config",
                                            bindConfigFields);
}

}  // namespace sondex::client::service
