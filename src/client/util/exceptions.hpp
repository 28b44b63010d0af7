#pragma once

#include <cstddef>
#include <exception>
#include <string>

namespace sondex::client::util {

/// Turns a caught error into the text that result documents carry: the error's printed
/// description (full type name, ": " and message, then each nested cause as a "Caused by: "
/// block, lines ended by CR LF), cut to a number of UTF-16 code units.
/// C++ exceptions carry no stack frames, so no frame lines are written.
class Exceptions {
 public:
  static constexpr std::size_t kDefaultLimit = 500;

  static std::string extract(const std::exception_ptr& error, std::size_t limit = kDefaultLimit);
  static std::string extract(const std::exception& error, std::size_t limit = kDefaultLimit);

  /// The whole printed description, uncut.
  static std::string describe(const std::exception_ptr& error);
  static std::string describe(const std::exception& error);

  /// The first `limit` UTF-16 code units of UTF-8 `text`; a character is never split.
  static std::string truncateUtf16(const std::string& text, std::size_t limit);

  /// The demangled full type name of `error`'s dynamic type, without the standard library's
  /// nested-exception wrapper.
  static std::string typeName(const std::exception& error);
};

}  // namespace sondex::client::util
