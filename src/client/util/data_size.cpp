/*
 * Parses a size in one pass over a trimmed view: leading digits build the number, and whatever
 * follows them must match a unit of the table in full, whose shift then scales it. A blank between
 * number and unit is not skipped, so "50 MB" fails. Failures go through one lambda that quotes the
 * text as it was given, before trimming.
 */
#include "client/util/data_size.hpp"

#include <array>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace sondex::client::util {
namespace {

// Each unit is paired with a left shift: KB shifts by 10, which multiplies by 1024.
constexpr std::array<std::pair<std::string_view, int>, 5> kUnits{
    {{"B", 0}, {"KB", 10}, {"MB", 20}, {"GB", 30}, {"TB", 40}}};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Only `a` is raised to upper case, so `b` must already be upper case, as the table's names are.
bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

std::uint64_t parseDataSize(std::string_view text) {
  auto fail = [&]() -> std::invalid_argument {
    return std::invalid_argument("Invalid data size \"" + std::string(text) +
                                 "\": expected a whole number optionally followed by B, KB, MB, "
                                 "GB or TB, such as 50MB");
  };
  std::string_view rest = text;
  while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && blank(rest.back())) rest.remove_suffix(1);

  std::uint64_t number = 0;
  std::size_t digits = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (; digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9'; ++digits) {
    auto digit = static_cast<std::uint64_t>(rest[digits] - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently. After
    // 1844674407370955161 a digit 5 still fits (it gives the maximum), while a 6 lowers the bound
    // to ...160 and fails.
    if (number > (kMax - digit) / 10) throw fail();
    number = number * 10 + digit;
  }
  if (digits == 0) throw fail();
  std::string_view unit = rest.substr(digits);
  if (unit.empty()) return number;
  for (const auto& [name, shift] : kUnits) {
    if (!sameLetters(unit, name)) continue;
    // `kMax >> shift` is the largest number that loses no bits when shifted; for TB it is
    // 16777215.
    if (shift > 0 && number > (kMax >> shift)) throw fail();
    return number << shift;
  }
  throw fail();
}

}  // namespace sondex::client::util
