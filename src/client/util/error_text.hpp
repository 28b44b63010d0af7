#pragma once

#include <string>
#include <system_error>

namespace sondex::client::util {

/// The text of the C library's error number `code` ("Connection timed out" for ETIMEDOUT), the
/// same on every platform: where the C library has none (Windows' msvcrt knows no socket and
/// POSIX-2008 numbers and says "Unknown error"), the GNU C library's text is given.
std::string errnoText(int code);

/// `error.what()`, with the text of a generic (errno) code as `errnoText` gives it.
std::string systemErrorText(const std::system_error& error);

}  // namespace sondex::client::util
