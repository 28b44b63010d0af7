#pragma once

// Shared by the libFuzzer targets: the input as text, and a quiet process.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "client/util/log/logger.hpp"

namespace sondex::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// The input cut at its first NUL byte into two texts (the second empty without one).
inline std::pair<std::string_view, std::string_view> split(std::string_view input) {
  std::size_t cut = input.find('\0');
  if (cut == std::string_view::npos) return {input, {}};
  return {input.substr(0, cut), input.substr(cut + 1)};
}

/// Log lines of the code under test go nowhere: the loggers write to the shared sink set only.
inline bool quiet() {
  static const bool once = [] {
    client::util::logSinks().set_sinks({});
    return true;
  }();
  return once;
}

}  // namespace sondex::fuzz
