#pragma once

// Short YAML texts that expand without bound unless the reader limits them.

#include <string>

namespace sondex::testing {

/// Each anchor holds eight aliases of the one before: `levels` anchors make 8^levels scalars
/// from a few hundred bytes.
inline std::string aliasBomb(int levels = 9) {
  std::string text = "a0: &a0 [x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < levels; ++i) {
    std::string prev = "*a" + std::to_string(i - 1);
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int k = 0; k < 8; ++k) text += (k ? ", " : "") + prev;
    text += "]\n";
  }
  return text + "config:\n  period: 60\n";
}

/// Each key is its predecessor eight times over through placeholders.
inline std::string placeholderBomb(int levels = 12) {
  std::string text = "config:\n  p0: xxxxxxxxxxxxxxxx\n";
  for (int i = 1; i < levels; ++i) {
    std::string prev = "${config.p" + std::to_string(i - 1) + "}";
    text += "  p" + std::to_string(i) + ": '";
    for (int k = 0; k < 8; ++k) text += prev;
    text += "'\n";
  }
  return text + "  requests:\n    - {method: GET, url: 'http://127.0.0.1/${config.p" +
         std::to_string(levels - 1) + "}'}\n";
}

}  // namespace sondex::testing
