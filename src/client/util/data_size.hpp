#pragma once

#include <cstdint>
#include <string_view>

namespace sondex::client::util {

/// Reads a data size such as "50MB": a whole number of bytes, optionally followed by one of the
/// units B, KB, MB, GB, TB (any case), each 1024 times the one before; "50MB" is 52428800.
/// Blanks around the text are ignored. Throws std::invalid_argument naming the text for
/// anything else (no digits, a sign, a fraction, an unknown unit, more than 64 bits).
std::uint64_t parseDataSize(std::string_view text);

}  // namespace sondex::client::util
