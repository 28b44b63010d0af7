#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sondex::client::util {

/// The parts of a URI that differ in the characters they may hold as they stand.
enum class UriPart { kUserInfo, kHost, kPath, kQuery };

/// `text` with every character that may not stand in `part` percent-encoded as UTF-8 bytes; a
/// valid "%HH" triplet is kept. A query part also serves for a fragment.
std::string percentEncode(std::string_view text, UriPart part);
/// `text` with each valid "%HH" triplet replaced by its byte; anything else is kept as it
/// stands.
std::string percentDecode(std::string_view text);

/// A URI split into its parts (RFC 3986), each part kept in its encoded form. Plain value;
/// any thread may use its own copy.
struct Url {
  std::string scheme;  // empty for a relative reference
  bool hasAuthority = false;
  std::optional<std::string> userInfo;
  std::string host;  // an IPv6 literal keeps its brackets
  std::optional<std::string> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool isAbsolute() const { return !scheme.empty(); }
  /// The scheme in lower case ("https").
  std::string schemeLower() const;
  /// The parts joined again into URI text.
  std::string toString() const;

  /// Splits a ready URI text without changing it. A scheme or port of the wrong form throws
  /// std::invalid_argument.
  static Url parse(std::string_view text);

  /// Expands `text` as a URI template that is given no variable values: a "{name}" placeholder
  /// cannot be filled and throws std::invalid_argument; every character that may not stand in
  /// its part of the URI is percent-encoded as UTF-8 bytes, while a valid "%HH" triplet is kept.
  static Url fromTemplate(std::string_view text);
};

}  // namespace sondex::client::util
