/*
 * Turns a media type string into a lower-cased type and subtype plus parameters, and answers
 * lookups on them. Parsing works on views into the input and copies only checked pieces, so the
 * result outlives the text. One malformed piece rejects the whole.
 */
#include "client/http/media_type.hpp"

#include <algorithm>

#include "client/util/text.hpp"

namespace sondex::client::http {
namespace {

bool isToken(std::string_view s) {
  constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  return !s.empty() && std::all_of(s.begin(), s.end(), [&](unsigned char c) {
    return c > 0x20 && c < 0x7F && kSeparators.find(static_cast<char>(c)) == std::string::npos;
  });
}

// Splits at ';' outside quoted strings.
std::vector<std::string_view> splitParameters(std::string_view text) {
  std::vector<std::string_view> parts;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"' && (i == 0 || text[i - 1] != '\\')) quoted = !quoted;
    if (text[i] == ';' && !quoted) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The tail is pushed even when empty, so the caller can take front() of the result for any
  // input.
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

std::optional<MediaType> MediaType::parse(std::string_view text) {
  auto parts = splitParameters(text);
  std::string_view full = util::trim(parts.front());
  auto slash = full.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view type = util::trim(full.substr(0, slash));
  std::string_view subtype = util::trim(full.substr(slash + 1));
  // In "a/b/c" the subtype is "b/c", which fails here because '/' is a separator.
  if (!isToken(type) || !isToken(subtype)) return std::nullopt;
  MediaType out{util::toLowerAscii(type), util::toLowerAscii(subtype), {}};
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view p = util::trim(parts[i], " \t");
    // Tolerates stray semicolons, as in "text/html;".
    if (p.empty()) continue;
    auto eq = p.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view name = util::trim(p.substr(0, eq));
    std::string_view value = util::trim(p.substr(eq + 1));
    if (!isToken(name)) return std::nullopt;
    // The size check keeps a lone quote from matching as both ends; quoted values may be empty or
    // hold separators.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    } else if (!isToken(value)) {
      return std::nullopt;
    }
    out.parameters.emplace_back(util::toLowerAscii(name), std::string(value));
  }
  return out;
}

std::optional<std::string> MediaType::parameter(std::string_view name) const {
  for (const auto& [n, v] : parameters) {
    // Exact comparison: pass the name in lower case. The first of duplicates wins.
    if (n == name) return v;
  }
  return std::nullopt;
}

bool MediaType::isJson() const {
  return type == "application" && (subtype == "json" || subtype.ends_with("+json"));
}

}  // namespace sondex::client::http
