#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace sondex::client::util {

// ASCII-only text helpers: protocol names, header names, keys and charsets are ASCII, and
// folding only ASCII letters keeps other UTF-8 bytes intact.

inline char toLowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char toUpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = toLowerAscii(c);
  return out;
}

inline bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return toLowerAscii(x) == toLowerAscii(y);
         });
}

/// `s` without the leading and trailing characters found in `blanks`.
inline std::string_view trim(std::string_view s, std::string_view blanks = " \t\r\n\f") {
  auto begin = s.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(blanks) - begin + 1);
}

/// `s` without leading and trailing spaces and control characters (every byte up to U+0020).
inline std::string_view trimControl(std::string_view s) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

/// Replaces every occurrence of `what` in `text` by `with`, left to right, without rescanning
/// what was put in.
inline void replaceAll(std::string& text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
    text.replace(at, what.size(), with);
    at += with.size();
  }
}

/// A double as its shortest round-trip text, with at least one digit after the point and
/// "E" notation from 1e7 up and below 1e-3 (1.5, 100.0, 1.0E10, 1.0E-4, NaN, Infinity).
std::string doubleText(double value);

}  // namespace sondex::client::util
