#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sondex::client::http {

/// A parsed "Content-Type" value: type, subtype and parameters. Plain value.
struct MediaType {
  std::string type;                                             // lower case
  std::string subtype;                                          // lower case
  std::vector<std::pair<std::string, std::string>> parameters;  // names lower case, unquoted

  /// Nullopt when `text` is no "type/subtype" with well-formed parameters.
  static std::optional<MediaType> parse(std::string_view text);

  std::optional<std::string> parameter(std::string_view name) const;
  std::optional<std::string> charset() const { return parameter("charset"); }
  /// "application/json" or any "+json" type.
  bool isJson() const;
  std::string essence() const { return type + "/" + subtype; }
};

}  // namespace sondex::client::http
