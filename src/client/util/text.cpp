/*
 * Turns a double into the shortest decimal text that reads back as the same value, in plain or E
 * notation by magnitude.
 */
#include "client/util/text.hpp"

#include <charconv>
#include <cmath>

namespace sondex::client::util {

std::string doubleText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // Zero is below 1e-3 and would otherwise take the E branch.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buf[64];
  double magnitude = std::fabs(value);
  if (magnitude >= 1e-3 && magnitude < 1e7) {
    auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr;
    std::string out(buf, end);
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
  }
  auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  std::string text(buf, end);  // 1.25e+10
  std::size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  if (mantissa.find('.') == std::string::npos) mantissa += ".0";
  // std::stoi accepts the sign and leading zero that to_chars writes, so "e-04" ends as E-4 and
  // "e+10" as E10.
  int exponent = std::stoi(text.substr(e + 1));
  return mantissa + "E" + std::to_string(exponent);
}

}  // namespace sondex::client::util
