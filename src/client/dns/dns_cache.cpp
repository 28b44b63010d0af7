/*
 * Keeps DNS answers and denials in memory by name and then by type, each with its own expiry.
 * index_ finds a name's entry in the list lru_, whose front was used last and whose back is
 * evicted first, so the two must change together. addMessage sorts a reply into record sets,
 * stores those on the question's alias chain and returns what the reply says about the question;
 * lookupRecords reads the stored sets back. Both hold mutex_, while find, store, addRrset and
 * addNegative take no lock and rely on the caller's.
 */
#include "client/dns/dns_cache.hpp"

#include <algorithm>
#include <utility>

namespace sondex::client::dns {
namespace {

// The slot for "this name does not exist". It is kept apart from the real types because such a
// denial holds for whatever type is asked.
constexpr std::uint16_t kNxDomainType = 0;

bool atOrBelow(const DnsName& name, const DnsName& ancestor) {
  return name == ancestor || name.isBelow(ancestor);
}

/// Records of one section grouped by owner, type and class in order of first appearance, exact
/// repeats dropped and every record of a set given the set's lowest time to live.
std::vector<std::vector<WireRecord>> rrsets(const std::vector<WireRecord>& section) {
  std::vector<std::vector<WireRecord>> sets;
  for (const auto& record : section) {
    auto set = std::find_if(sets.begin(), sets.end(), [&](const auto& s) {
      return s.front().type == record.type && s.front().dclass == record.dclass &&
             s.front().owner == record.owner;
    });
    if (set == sets.end()) {
      sets.push_back({record});
      continue;
    }
    // Only the data is compared, so a repeat with another time to live is still a repeat.
    bool repeat = std::any_of(set->begin(), set->end(),
                              [&](const WireRecord& r) { return r.data == record.data; });
    if (!repeat) set->push_back(record);
  }
  for (auto& set : sets) {
    std::uint32_t ttl = set.front().ttl;
    for (const auto& r : set) ttl = std::min(ttl, r.ttl);
    for (auto& r : set) r.ttl = ttl;
  }
  return sets;
}

}  // namespace

DnsCache::DnsCache(std::size_t capacity, Clock clock)
    : capacity_(capacity), clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point DnsCache::now() const {
  // An empty clock means the steady clock, which changes to the system time do not disturb.
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

std::size_t DnsCache::size() const {
  std::lock_guard lock(mutex_);
  return index_.size();
}

// The pointer returned is good only while the lock is held and the name's elements stay unchanged.
// A hit on the name counts as use even when the type is absent.
DnsCache::Element* DnsCache::find(const std::string& key, std::uint16_t type,
                                  std::chrono::steady_clock::time_point at) {
  auto found = index_.find(key);
  if (found == index_.end()) return nullptr;
  // splice moves the node without invalidating iterators, so the one held in index_ stays right.
  lru_.splice(lru_.begin(), lru_, found->second);
  auto& elements = found->second->elements;
  auto element = std::find_if(elements.begin(), elements.end(),
                              [&](const auto& e) { return e.first == type; });
  if (element == elements.end()) return nullptr;
  // An element is already stale at the very instant it expires. Removing the last element also
  // removes the name, so names without data do not take up capacity.
  if (at >= element->second.expires) {
    elements.erase(element);
    if (elements.empty()) {
      // The list node goes first, because its iterator is stored in the index entry erased next.
      lru_.erase(found->second);
      index_.erase(found);
    }
    return nullptr;
  }
  return &element->second;
}

CacheResponse DnsCache::lookupRecords(const DnsName& name, std::uint16_t type) {
  auto at = now();
  std::string key = name.key();
  std::lock_guard lock(mutex_);
  // Walk from the name itself up to the root; a suffix of the key is the key of that ancestor.
  std::size_t offset = 0;
  for (std::size_t label = 0; label <= name.labelCount(); ++label) {
    bool exact = label == 0;
    if (label > 0) offset += static_cast<unsigned char>(key[offset]) + 1;
    std::string ancestor = key.substr(offset);
    if (!index_.count(ancestor)) continue;
    if (exact) {
      if (Element* e = find(ancestor, type, at)) {
        if (e->negative) return {CacheResponse::Kind::kNxRrset, {}, std::nullopt};
        CacheResponse response{CacheResponse::Kind::kSuccessful, {}, std::nullopt};
        // Rotates the answers so that successive lookups start at different records: with three
        // records and position 4, start is 1 and the order is 1, 2, 0.
        std::size_t start = e->position++ % e->records.size();
        response.answers.reserve(e->records.size());
        for (std::size_t i = 0; i < e->records.size(); ++i) {
          response.answers.push_back(e->records[(start + i) % e->records.size()]);
        }
        return response;
      }
      // Tried only after the asked type, so a direct answer beats an alias and a lookup of CNAME
      // itself is served above. Each find() searches afresh, since the one before may have erased
      // the entry.
      if (Element* e = find(ancestor, DnsRecord::kTypeCname, at); e && !e->negative) {
        return {CacheResponse::Kind::kCname, {}, e->records.front()};
      }
      if (find(ancestor, kNxDomainType, at)) return {CacheResponse::Kind::kNxDomain, {}, {}};
    } else if (Element* e = find(ancestor, DnsRecord::kTypeDname, at); e && !e->negative) {
      return {CacheResponse::Kind::kDname, {}, e->records.front()};
    }
  }
  return {};
}

void DnsCache::store(const DnsName& name, std::uint16_t type, Element element) {
  std::string key = name.key();
  auto found = index_.find(key);
  if (found == index_.end()) {
    lru_.push_front(Entry{key, {}});
    found = index_.emplace(std::move(key), lru_.begin()).first;
  } else {
    lru_.splice(lru_.begin(), lru_, found->second);
  }
  auto& elements = found->second->elements;
  auto existing = std::find_if(elements.begin(), elements.end(),
                               [&](const auto& e) { return e.first == type; });
  if (existing != elements.end()) {
    // Replacing the element also restarts its rotation and expiry.
    existing->second = std::move(element);
  } else {
    elements.emplace_back(type, std::move(element));
  }
  // Capacity counts names, not records. One call adds at most one name, so one eviction is enough;
  // the index entry goes first because the key is read from the list node.
  if (index_.size() > capacity_) {
    index_.erase(lru_.back().key);
    lru_.pop_back();
  }
}

void DnsCache::addRrset(std::vector<WireRecord> rrset) {
  // Copied, since `rrset` is moved from before the owner is used again. The set must not be empty.
  const DnsName owner = rrset.front().owner;
  std::uint16_t type = rrset.front().type;
  std::uint32_t ttl = rrset.front().ttl;
  if (ttl == 0) {
    // At the latest possible time every element counts as expired, so find() erases whatever was
    // stored under this name and type.
    find(owner.key(), type, std::chrono::steady_clock::time_point::max());  // drops a kept one
    return;
  }
  Element element;
  element.expires = now() + std::chrono::seconds(ttl);
  element.records = std::move(rrset);
  store(owner, type, std::move(element));
}

void DnsCache::addNegative(const DnsName& name, std::uint16_t type, const WireRecord* soa) {
  // The shorter of the two limits applies: a SOA with time to live 3600 and minimum 300 keeps the
  // denial for 300 seconds. Without a SOA it is not kept.
  std::uint32_t ttl = soa ? std::min(soa->soaMinimum, soa->ttl) : 0;
  if (ttl == 0) {
    find(name.key(), type, std::chrono::steady_clock::time_point::max());
    return;
  }
  Element element;
  element.negative = true;
  element.expires = now() + std::chrono::seconds(ttl);
  store(name, type, std::move(element));
}

std::optional<CacheResponse> DnsCache::addMessage(const DnsMessage& response) {
  // Other response codes say nothing lasting about the name, so the cache stays as it was.
  if ((response.rcode != kRcodeNoError && response.rcode != kRcodeNxDomain) ||
      response.questions.empty()) {
    return std::nullopt;
  }
  const DnsQuestion& question = response.questions.front();
  std::lock_guard lock(mutex_);
  std::optional<CacheResponse> result;
  DnsName current = question.name;
  bool atQuestion = true;
  bool completed = false;
  // Follow the answer section's alias chain from the question; only what lies on it is kept.
  for (auto& set : rrsets(response.answers)) {
    const WireRecord& first = set.front();
    if (first.dclass != question.dclass) continue;
    if (first.type == question.type && first.owner == current) {
      completed = true;
      // Copied into the result before the next line moves the set into the cache.
      if (atQuestion && !result) result = CacheResponse{CacheResponse::Kind::kSuccessful, set, {}};
      addRrset(std::move(set));
    } else if (first.type == DnsRecord::kTypeCname && first.owner == current && first.target) {
      // The result describes the question's own name. For www → host with an address for host,
      // both sets are stored, yet the result is the CNAME and not the address.
      if (atQuestion) result = CacheResponse{CacheResponse::Kind::kCname, {}, first};
      // `first` refers into `set`, so its target must be read before the set is moved away.
      current = *first.target;
      atQuestion = false;
      addRrset(std::move(set));
    } else if (first.type == DnsRecord::kTypeDname && current.isBelow(first.owner) &&
               first.target) {
      if (atQuestion) result = CacheResponse{CacheResponse::Kind::kDname, {}, first};
      auto substituted = current.substituteDname(first.owner, *first.target);
      addRrset(std::move(set));
      if (!substituted) break;
      current = *substituted;
      atQuestion = false;
    }
  }
  if (completed) return result;

  const WireRecord* soa = nullptr;
  bool delegation = false;
  for (const auto& record : response.authority) {
    if (record.type == DnsRecord::kTypeSoa && atOrBelow(current, record.owner)) soa = &record;
    if (record.type == DnsRecord::kTypeNs && atOrBelow(current, record.owner)) delegation = true;
  }
  // A reply without the wanted records is a denial unless it has NS records and no SOA for the
  // name, which marks a referral. NXDOMAIN is a denial in either case.
  if (response.rcode == kRcodeNxDomain || soa != nullptr || !delegation) {
    bool nxdomain = response.rcode == kRcodeNxDomain;
    // The denial is stored for the end of the alias chain: if www points to host and host does not
    // exist, it is host that gets the entry.
    addNegative(current, nxdomain ? kNxDomainType : question.type, soa);
    if (!result) {
      result = CacheResponse{
          nxdomain ? CacheResponse::Kind::kNxDomain : CacheResponse::Kind::kNxRrset, {}, {}};
    }
  } else if (!result) {
    // A referral. Its NS set is not kept: it would only ever note a referral again, and the
    // query that follows a cache miss notes the same.
    result = CacheResponse{CacheResponse::Kind::kDelegation, {}, {}};
  }
  return result;
}

}  // namespace sondex::client::dns
