#pragma once

#include <string>
#include <string_view>

namespace sondex::client::util {

/// Decodes bytes in a named character set into UTF-8. UTF-8, ISO-8859-1 and US-ASCII are
/// decoded here; other sets (GBK, Big5, ...) by the platform's converter. Stateless; any thread.
class Charsets {
 public:
  /// `bytes` in `charset` (name matched without regard to case) as UTF-8; a malformed
  /// sequence becomes U+FFFD. An unknown charset throws std::invalid_argument.
  static std::string toUtf8(std::string_view bytes, std::string_view charset);

  /// Valid UTF-8 kept, each malformed sequence replaced by U+FFFD.
  static std::string sanitizeUtf8(std::string_view bytes);
};

namespace detail {
/// The platform converter for sets not decoded by `Charsets` itself (iconv, or the Windows
/// code-page API); throws std::invalid_argument for a set it does not know.
std::string platformToUtf8(std::string_view bytes, std::string_view charset);
}  // namespace detail

}  // namespace sondex::client::util
