/*
 * Builds the text forms, equality and hashes of the configuration values. The overloaded helpers
 * text(), sameContent() and hashOf() choose the treatment by member type, and the class members
 * and std::hash bodies join their results field by field, nested values going through their own
 * toString() and hash. Absent members are handled throughout: they print as "null", equal only
 * another absent member and hash to 43. A field added to a hash must also be compared by the
 * matching operator==, or equal objects could hash differently.
 */
#include "config.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace sondex {
namespace {

// The plain overloads win over the templates below, so strings, flags and numbers do not reach the
// toString() call there. An absent string and the string "null" print alike.
std::string text(const std::optional<std::string>& v) { return v ? *v : "null"; }
std::string text(bool v) { return v ? "true" : "false"; }
std::string text(const std::optional<std::int32_t>& v) { return v ? std::to_string(*v) : "null"; }

template <class T>
std::string text(const std::optional<T>& v) {
  return v ? v->toString() : "null";
}

// Elements in brackets, entries in braces, both separated by ", ".
template <class Range, class Show>
std::string joined(const Range& items, const char* open, const char* close, Show show) {
  // An empty range gives just the two marks; a set of a and b gives "[a, b]".
  std::string out = open;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    out += show(item);
  }
  return out + close;
}

std::string text(const std::optional<TextSet>& v) {
  if (!v) return "null";
  return joined(*v, "[", "]", [](const std::string& s) { return s; });
}

std::string text(const std::optional<TextMap>& v) {
  if (!v) return "null";
  return joined(*v, "{", "}", [](const auto& entry) { return entry.first + "=" + entry.second; });
}

// More specialized than the template for a single optional value, so lists are resolved here; a
// vector has no toString() to call.
template <class T>
std::string text(const std::optional<std::vector<T>>& v) {
  if (!v) return "null";
  return joined(*v, "[", "]", [](const T& item) { return item.toString(); });
}

// Sets and maps compare by content, whatever their order.
bool sameContent(const std::optional<TextSet>& a, const std::optional<TextSet>& b) {
  // Two absent sets are equal, but an absent set and an empty one are not.
  if (!a || !b) return !a && !b;
  // Equal sizes and a one-way containment check are enough because a set holds no element twice:
  // [a, b] matches [b, a], while [a] and [a, b] already differ in size.
  return a->size() == b->size() &&
         std::all_of(a->begin(), a->end(), [&](const std::string& s) { return b->contains(s); });
}

bool sameContent(const std::optional<TextMap>& a, const std::optional<TextMap>& b) {
  if (!a || !b) return !a && !b;
  return a->size() == b->size() && std::all_of(a->begin(), a->end(), [&](const auto& entry) {
           // A missing key gives a null pointer, so it is tested before the values are compared.
           const std::string* other = b->find(entry.first);
           return other && *other == entry.second;
         });
}

// Mixes `h` into `seed` so that the order of the calls counts; the unsigned arithmetic may wrap.
// The added constant makes even h = 0 change a seed of 0.
void combine(std::size_t& seed, std::size_t h) {
  seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
std::size_t hashOf(const std::optional<T>& v) {
  // A present value that happens to hash to 43 only collides with an absent one; equality still
  // tells them apart.
  return v ? std::hash<T>{}(*v) : 43;
}

// Order-independent, as the equality is.
std::size_t hashOf(const std::optional<TextSet>& v) {
  if (!v) return 43;
  // A sum is the same in whatever order the elements come. Passing them through combine() would
  // give equal sets different hashes. An empty set yields 0.
  std::size_t sum = 0;
  for (const auto& s : *v) sum += std::hash<std::string>{}(s);
  return sum;
}

std::size_t hashOf(const std::optional<TextMap>& v) {
  if (!v) return 43;
  std::size_t sum = 0;
  for (const auto& [key, value] : *v) {
    // Key and value are joined before they enter the sum, which ties each value to its key:
    // swapping the values of two keys normally changes the result.
    sum += std::hash<std::string>{}(key) ^ std::hash<std::string>{}(value);
  }
  return sum;
}

template <class T, class Element>
std::size_t hashOfList(const std::optional<std::vector<T>>& v, Element element) {
  if (!v) return 43;
  // Starts from the length and mixes the elements in sequence, because the order of a list counts
  // in its equality.
  std::size_t seed = v->size();
  for (const auto& item : *v) combine(seed, element(item));
  return seed;
}

}  // namespace

std::string IpInfo::toString() const {
  return "IpInfo(cacheFallback=" + text(cacheFallback_) + ")";
}

// The domains go through sameContent(), so [a, b] and [b, a] make equal settings, and the hash
// below has to ignore the order too.
bool LocalDns::operator==(const LocalDns& other) const {
  return cacheDisabled_ == other.cacheDisabled_ && sameContent(domains_, other.domains_);
}

std::string LocalDns::toString() const {
  return "LocalDns(cacheDisabled=" + text(cacheDisabled_) + ", domains=" + text(domains_) + ")";
}

bool SpecifiedDns::operator==(const SpecifiedDns& other) const {
  return cacheDisabled_ == other.cacheDisabled_ &&
         sameContent(dnsAddresses_, other.dnsAddresses_) && sameContent(domains_, other.domains_);
}

std::string SpecifiedDns::toString() const {
  return "SpecifiedDns(cacheDisabled=" + text(cacheDisabled_) +
         ", dnsAddresses=" + text(dnsAddresses_) + ", domains=" + text(domains_) + ")";
}

// Prints the object's address, so a copy of a check shows another text than its source.
std::string Request::JpValue::toString() const {
  return fmt::format("sondex::Request::JpValue@{}", static_cast<const void*>(this));
}

// Parameters are taken by value and moved on, so a list of checks that the caller moves in keeps
// its element addresses, on which equality and hash depend.
Request::Request(std::optional<std::string> method, std::optional<std::string> url,
                 std::optional<std::string> contentType, std::optional<TextMap> headers,
                 std::optional<std::string> body, bool withCredentials,
                 std::optional<std::int32_t> rspCodeConstraint,
                 std::optional<TextMap> rspHeadersConstraint,
                 std::optional<std::vector<JpValue>> rspBodyConstraint)
    : method_(std::move(method)),
      url_(std::move(url)),
      contentType_(std::move(contentType)),
      headers_(std::move(headers)),
      body_(std::move(body)),
      withCredentials_(withCredentials),
      rspCodeConstraint_(rspCodeConstraint),
      rspHeadersConstraint_(std::move(rspHeadersConstraint)),
      rspBodyConstraint_(std::move(rspBodyConstraint)) {}

bool Request::operator==(const Request& other) const {
  // Checks compare by identity, so two lists of checks are equal only when they hold the same
  // objects: in practice only a request compared with itself, or lists without checks.
  auto sameChecks = [](const auto& a, const auto& b) {
    if (!a || !b) return !a && !b;
    // Must precede the loop, which indexes `b` up to the size of `a`.
    if (a->size() != b->size()) return false;
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (&(*a)[i] != &(*b)[i]) return false;
    }
    return true;
  };
  return method_ == other.method_ && url_ == other.url_ && contentType_ == other.contentType_ &&
         sameContent(headers_, other.headers_) && body_ == other.body_ &&
         withCredentials_ == other.withCredentials_ &&
         rspCodeConstraint_ == other.rspCodeConstraint_ &&
         sameContent(rspHeadersConstraint_, other.rspHeadersConstraint_) &&
         sameChecks(rspBodyConstraint_, other.rspBodyConstraint_);
}

// Header values and the body appear in full and without escaping, so the text is for reading and
// cannot be split back into fields reliably.
std::string Request::toString() const {
  return "Request(method=" + text(method_) + ", url=" + text(url_) +
         ", contentType=" + text(contentType_) + ", headers=" + text(headers_) +
         ", body=" + text(body_) + ", withCredentials=" + text(withCredentials_) +
         ", rspCodeConstraint=" + text(rspCodeConstraint_) +
         ", rspHeadersConstraint=" + text(rspHeadersConstraint_) +
         ", rspBodyConstraint=" + text(rspBodyConstraint_) + ")";
}

// A default-constructed value gives "Config(period=600, ipInfo=null, localDns=null,
// specifiedDns=null, requests=null)".
std::string Config::toString() const {
  return "Config(period=" + std::to_string(period_) + ", ipInfo=" + text(ipInfo_) +
         ", localDns=" + text(localDns_) + ", specifiedDns=" + text(specifiedDns_) +
         ", requests=" + text(requests_) + ")";
}

}  // namespace sondex

std::size_t std::hash<sondex::IpInfo>::operator()(const sondex::IpInfo& v) const {
  return v.isCacheFallback() ? 79 : 97;
}

// The flag picks the starting seed and the domains are mixed in. The helpers sit in an unnamed
// namespace inside sondex, so the qualified names find them only within this source file.
std::size_t std::hash<sondex::LocalDns>::operator()(const sondex::LocalDns& v) const {
  std::size_t seed = v.isCacheDisabled() ? 79 : 97;
  sondex::combine(seed, sondex::hashOf(v.getDomains()));
  return seed;
}

std::size_t std::hash<sondex::SpecifiedDns>::operator()(const sondex::SpecifiedDns& v) const {
  std::size_t seed = v.isCacheDisabled() ? 79 : 97;
  sondex::combine(seed, sondex::hashOf(v.getDnsAddresses()));
  sondex::combine(seed, sondex::hashOf(v.getDomains()));
  return seed;
}

std::size_t std::hash<sondex::Request>::operator()(const sondex::Request& v) const {
  using sondex::combine;
  using sondex::hashOf;
  std::size_t seed = v.isWithCredentials() ? 79 : 97;
  combine(seed, hashOf(v.getMethod()));
  combine(seed, hashOf(v.getUrl()));
  combine(seed, hashOf(v.getContentType()));
  combine(seed, hashOf(v.getHeaders()));
  combine(seed, hashOf(v.getBody()));
  combine(seed, hashOf(v.getRspCodeConstraint()));
  combine(seed, hashOf(v.getRspHeadersConstraint()));
  // The check must be taken by reference: its address is what is hashed, matching the identity
  // rule in Request::operator==. By value, it would be the address of a temporary copy.
  combine(seed, sondex::hashOfList(v.getRspBodyConstraint(), [](const auto& check) {
            return std::hash<const void*>{}(&check);
          }));
  return seed;
}

std::size_t std::hash<sondex::Config>::operator()(const sondex::Config& v) const {
  using sondex::combine;
  using sondex::hashOf;
  std::size_t seed = std::hash<std::int32_t>{}(v.getPeriod());
  combine(seed, hashOf(v.getIpInfo()));
  combine(seed, hashOf(v.getLocalDns()));
  combine(seed, hashOf(v.getSpecifiedDns()));
  // Each request contributes its own hash, so the addresses of its checks reach the hash of the
  // whole Config as well.
  combine(seed, sondex::hashOfList(v.getRequests(),
                                   [](const auto& r) { return std::hash<sondex::Request>{}(r); }));
  return seed;
}
