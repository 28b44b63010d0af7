#pragma once

#include <cstddef>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sondex::client::json {

/// A pattern that std::regex would compile with undefined behaviour or unbounded stack.
class RegexRefused : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// The ECMAScript regular expression of a JSONPath filter (`=~ /pattern/flags`), whole-subject
/// match. libstdc++'s std::regex counts repeats and back-reference numbers in a `long` without
/// an overflow check, recurses once per atom while compiling, and its default matcher recurses
/// once per subject character. So a pattern is refused when one of its numbers has more digits
/// than any compilable pattern needs, or when it is longer than `kMaxExpandedLength` with its
/// counted repeats written out ("(ab){3}" as "(ab)(ab)(ab)"), which bounds the automaton; a pattern
/// without back-references is matched by the breadth-first matcher, whose stack does not grow
/// with the subject, and one with back-references (which only the recursive matcher handles)
/// matches no subject longer than `kMaxBackReferenceSubject`. Immutable; any thread may match.
class FilterRegex {
 public:
  /// libstdc++ refuses automata of more than 100,000 states, so no larger repeat count or group
  /// number can be part of a pattern that compiles.
  static constexpr std::size_t kMaxNumberDigits = 6;
  static constexpr std::size_t kMaxExpandedLength = 4096;
  static constexpr std::size_t kMaxBackReferenceSubject = 1024;

  /// Throws RegexRefused, or std::regex_error for a pattern std::regex rejects.
  FilterRegex(std::string_view pattern, bool ignoreCase);

  bool matches(std::string_view subject) const;
  bool hasBackReferences() const { return backReferences_; }

 private:
  std::regex regex_;
  bool backReferences_ = false;
};

}  // namespace sondex::client::json
