#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace sondex::client::util {

/// A set that keeps the order in which its elements were first added.
template <class T>
class OrderedSet {
 public:
  OrderedSet() = default;
  OrderedSet(std::initializer_list<T> items) {
    for (const auto& item : items) insert(item);
  }

  /// Adds `item` unless present; returns whether it was added.
  bool insert(T item) {
    if (contains(item)) return false;
    items_.push_back(std::move(item));
    return true;
  }
  bool contains(const T& item) const {
    return std::find(items_.begin(), items_.end(), item) != items_.end();
  }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  bool operator==(const OrderedSet&) const = default;

 private:
  std::vector<T> items_;
};

/// A map that keeps the order in which its keys were first added; putting a present key
/// replaces its value in place.
template <class K, class V>
class OrderedMap {
 public:
  using value_type = std::pair<K, V>;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> entries) {
    for (const auto& [k, v] : entries) put(k, v);
  }

  void put(K key, V value) {
    if (auto* existing = find(key)) {
      *existing = std::move(value);
    } else {
      entries_.emplace_back(std::move(key), std::move(value));
    }
  }
  V* find(const K& key) {
    for (auto& [k, v] : entries_) {
      if (k == key) return &v;
    }
    return nullptr;
  }
  const V* find(const K& key) const { return const_cast<OrderedMap*>(this)->find(key); }

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  bool operator==(const OrderedMap&) const = default;

 private:
  std::vector<value_type> entries_;
};

}  // namespace sondex::client::util
