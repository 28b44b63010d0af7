#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/dns/dns_message.hpp"

namespace sondex::client::dns {

/// What a cache holds for a name and type, or what a response says about it.
struct CacheResponse {
  enum class Kind { kUnknown, kNxDomain, kNxRrset, kDelegation, kCname, kDname, kSuccessful };

  Kind kind = Kind::kUnknown;
  std::vector<WireRecord> answers;  // kSuccessful: the record set
  std::optional<WireRecord> alias;  // kCname, kDname: the alias record
};

/// Answers of class IN by owner name: positive record sets and negative answers (no such name,
/// no such type), each usable until its time to live runs out. Holds at most `capacity` names;
/// a read or an insertion counts as use, and an insertion past the bound drops the name used
/// least recently. A record set served again rotates by one record at each use. Every operation
/// is one atomic step under the cache's mutex, so any thread may use it.
class DnsCache {
 public:
  static constexpr std::size_t kDefaultCapacity = 50000;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit DnsCache(std::size_t capacity = kDefaultCapacity, Clock clock = {});

  /// What the cache knows of `name` and `type`: the record set, no such type, an alias at the
  /// name, no such name, or a DNAME at an ancestor.
  CacheResponse lookupRecords(const DnsName& name, std::uint16_t type);

  /// Stores what `response` (to the question it carries) teaches and returns what it says about
  /// that question; nullopt for a response with another code than NOERROR and NXDOMAIN or
  /// without a question. Data with a time to live of 0 is answered but not kept.
  std::optional<CacheResponse> addMessage(const DnsMessage& response);

  std::size_t size() const;

 private:
  struct Element {
    bool negative = false;
    std::vector<WireRecord> records;
    std::chrono::steady_clock::time_point expires;
    std::size_t position = 0;  // rotation start of the next use
  };
  struct Entry {
    std::string key;
    std::vector<std::pair<std::uint16_t, Element>> elements;  // by type; 0 = no such name
  };
  using Lru = std::list<Entry>;

  std::chrono::steady_clock::time_point now() const;
  /// The live element of `type` at `key`, dropping an expired one; marks the name used.
  Element* find(const std::string& key, std::uint16_t type,
                std::chrono::steady_clock::time_point at);
  void store(const DnsName& name, std::uint16_t type, Element element);
  void addRrset(std::vector<WireRecord> rrset);
  void addNegative(const DnsName& name, std::uint16_t type, const WireRecord* soa);

  std::size_t capacity_;
  Clock clock_;
  mutable std::mutex mutex_;
  Lru lru_;                                               // guarded by mutex_; front = newest
  std::unordered_map<std::string, Lru::iterator> index_;  // guarded by mutex_
};

}  // namespace sondex::client::dns
