#include "client/json/filter_regex.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace sondex::client::json {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t digitsAt(std::string_view s, std::size_t i) {
  std::size_t n = 0;
  while (i + n < s.size() && isDigit(s[i + n])) ++n;
  return n;
}

// The pattern's length with every counted repeat written out, which is what std::regex builds
// and walks recursively: "(ab){3}" weighs like "(ab)(ab)(ab)". Saturates above `limit`. Refuses
// numbers that std::regex would accumulate past the range of its counter: a back reference
// "\123..." anywhere and the counts of a "{m,n}" repeat.
std::size_t expandedLength(std::string_view pattern, std::size_t limit) {
  auto saturated = [limit](std::size_t a, std::size_t b) {
    return b != 0 && a > (limit + 1) / b ? limit + 1 : std::min(a * b, limit + 1);
  };
  std::vector<std::size_t> groups{0};  // weight of each open group, the whole pattern first
  std::size_t last = 0;                // weight of the atom or group a quantifier applies to
  auto number = [&](std::size_t at) {
    std::size_t run = digitsAt(pattern, at);
    if (run > FilterRegex::kMaxNumberDigits) {
      throw RegexRefused(fmt::format("a number of more than {} digits at offset {}",
                                     FilterRegex::kMaxNumberDigits, at));
    }
    std::size_t value = 0;
    for (std::size_t k = 0; k < run; ++k) value = value * 10 + (pattern[at + k] - '0');
    return std::pair{value, run};
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\') {
      if (i + 1 < pattern.size()) i += std::max<std::size_t>(number(i + 1).second, 1);
      last = 1;
    } else if (c == '[') {
      for (++i; i < pattern.size() && pattern[i] != ']'; ++i) {
        if (pattern[i] == '\\') {
          if (i + 1 < pattern.size()) i += std::max<std::size_t>(number(i + 1).second, 1);
        }
      }
      last = 1;
    } else if (c == '(') {
      groups.push_back(0);
      last = 0;
      continue;
    } else if (c == ')' && groups.size() > 1) {
      last = groups.back() + 1;
      groups.pop_back();
    } else if (c == '{' && i + 1 < pattern.size() && isDigit(pattern[i + 1])) {
      auto [low, run] = number(i + 1);
      std::size_t next = i + 1 + run, count = low;
      if (next < pattern.size() && pattern[next] == ',') {
        auto [high, highRun] = number(next + 1);
        count = highRun == 0 ? low + 1 : high;
        next += 1 + highRun;
      }
      i = next < pattern.size() ? next : pattern.size() - 1;
      // The atom was counted once already.
      std::size_t total = saturated(last, count);
      groups.back() = std::min(groups.back() - std::min(groups.back(), last) + total, limit + 1);
      last = total;
      continue;
    } else {
      last = 1;
    }
    groups.back() = std::min(groups.back() + last, limit + 1);
  }
  std::size_t total = 0;
  for (std::size_t w : groups) total = std::min(total + w, limit + 1);
  return total;
}

}  // namespace

FilterRegex::FilterRegex(std::string_view pattern, bool ignoreCase) {
  if (expandedLength(pattern, kMaxExpandedLength) > kMaxExpandedLength) {
    throw RegexRefused(
        fmt::format("longer than {} characters with its repeats written out", kMaxExpandedLength));
  }
  auto flags = std::regex::ECMAScript;
  if (ignoreCase) flags |= std::regex::icase;
  try {
    regex_.assign(pattern.begin(), pattern.end(), flags | std::regex_constants::__polynomial);
  } catch (const std::regex_error& e) {
    // The breadth-first matcher refuses back references only; anything else is the pattern's.
    if (e.code() != std::regex_constants::error_complexity) throw;
    regex_.assign(pattern.begin(), pattern.end(), flags);
    backReferences_ = true;
  }
}

bool FilterRegex::matches(std::string_view subject) const {
  if (backReferences_ && subject.size() > kMaxBackReferenceSubject) return false;
  return std::regex_match(subject.begin(), subject.end(), regex_);
}

}  // namespace sondex::client::json
