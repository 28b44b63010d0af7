/*
 * Converts bytes in a named charset to UTF-8. UTF-8 input is checked sequence by sequence, Latin-1
 * and ASCII are mapped byte by byte, and other names go to the platform's converter.
 */
#include "client/util/charset.hpp"

#include "client/util/text.hpp"
#include "client/util/utf8.hpp"

namespace sondex::client::util {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `i`, or 0.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  // Bounds for the second byte, narrowed below for four lead bytes: E0 and F0 would otherwise
  // admit overlong forms, ED surrogates, and F4 values above U+10FFFF. ED A0 80 fails because A0
  // exceeds 9F.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must precede the reads below, which would otherwise run past a sequence cut off at the end.
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  }
  return n;
}

}  // namespace

std::string Charsets::sanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = sequenceLength(bytes, i);
    if (n == 0) {
      out += kReplacement;
      // Skips a single byte, so a cut-off E2 82 at the end yields two replacement characters.
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string Charsets::toUtf8(std::string_view bytes, std::string_view charset) {
  std::string name = toLowerAscii(charset);
  if (name == "utf-8" || name == "utf8") return sanitizeUtf8(bytes);
  if (name == "iso-8859-1" || name == "iso8859-1" || name == "iso8859_1" || name == "latin1" ||
      name == "l1" || name == "us-ascii" || name == "ascii") {
    bool ascii = name == "us-ascii" || name == "ascii";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (ascii) {
        out += kReplacement;
      } else {
        // A Latin-1 byte equals its code point: E9 becomes C3 A9.
        appendUtf8(out, c);
      }
    }
    return out;
  }
  return detail::platformToUtf8(bytes, charset);
}

}  // namespace sondex::client::util
