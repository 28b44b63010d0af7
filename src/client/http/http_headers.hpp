#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sondex::client::http {

/// Header lines in arrival order; a name may repeat and is matched without regard to case.
class HttpHeaders {
 public:
  using Entry = std::pair<std::string, std::string>;

  void add(std::string name, std::string value) {
    entries_.emplace_back(std::move(name), std::move(value));
  }
  /// The value of the last header named `name` (case ignored), or nothing.
  std::optional<std::string> get(std::string_view name) const;
  /// The value of the first header named `name` (case ignored), or nothing.
  std::optional<std::string> getFirst(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }
  void removeAll(std::string_view name);
  void clear() { entries_.clear(); }
  /// Continues the value of the last header (an obsolete folded line).
  void appendToLast(std::string_view more) {
    if (!entries_.empty()) (entries_.back().second += ' ') += more;
  }

  const std::vector<Entry>& entries() const { return entries_; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace sondex::client::http
