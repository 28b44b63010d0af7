/*
 * Searches the header list entry by entry, ignoring case: from the back when the last of several
 * equal names counts, from the front when the first does, while a removal takes out every match in
 * one pass.
 */
#include "client/http/http_headers.hpp"

#include "client/util/text.hpp"

namespace sondex::client::http {

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (util::equalsIgnoreCase(it->first, name)) return it->second;
  }
  return std::nullopt;
}

std::optional<std::string> HttpHeaders::getFirst(std::string_view name) const {
  for (const auto& [n, v] : entries_) {
    if (util::equalsIgnoreCase(n, name)) return v;
  }
  return std::nullopt;
}

void HttpHeaders::removeAll(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& e) { return util::equalsIgnoreCase(e.first, name); });
}

}  // namespace sondex::client::http
