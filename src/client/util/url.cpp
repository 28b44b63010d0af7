// URI splitting follows the regular expression of RFC 3986 appendix B; template expansion
// encodes each part with the characters that RFC 3986 allows in it.
#include "client/util/url.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "client/util/text.hpp"

namespace sondex::client::util {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
  return c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' ||
         c == '+' || c == ',' || c == ';' || c == '=';
}

// '%' is allowed in no part, which leaves it to percentEncode to tell a triplet from a bare
// percent sign.
bool isAllowed(char c, UriPart part) {
  if (isUnreserved(c) || isSubDelim(c)) return true;
  switch (part) {
    case UriPart::kUserInfo:
      return c == ':';
    case UriPart::kHost:
      // Neither ':' nor brackets may stand in a host here, which is why fromTemplate keeps IPv6
      // literals away from this check.
      return false;
    case UriPart::kPath:
      return c == ':' || c == '@' || c == '/';
    case UriPart::kQuery:
      return c == ':' || c == '@' || c == '/' || c == '?';
  }
  return false;
}

}  // namespace

// Separators that the part allows, such as & and = in a query, pass unchanged, so this cannot
// escape a single parameter value. Encoding the result again changes nothing: "a b%" gives
// "a%20b%25", whose triplets are then kept.
std::string percentEncode(std::string_view text, UriPart part) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (isAllowed(c, part)) {
      out += c;
    } else if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
      out.append(text.substr(i, 3));
      i += 2;
    } else {
      // The cast keeps a UTF-8 byte such as 0xC3 from being formatted as a negative number where
      // char is signed.
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

// Works in one pass, so "%2541" becomes "%41" and is not decoded further. A '+' stays a plus sign.
std::string percentDecode(std::string_view text) {
  // `| 0x20` folds A-F to a-f; the caller has already tested isHex. "%4A" gives 4 * 16 + 10 = 74,
  // the letter J.
  auto value = [](char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
      out += static_cast<char>(value(text[i + 1]) * 16 + value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

void checkScheme(std::string_view scheme) {
  bool ok = !scheme.empty() && isAlpha(scheme.front()) &&
            std::all_of(scheme.begin(), scheme.end(), [](char c) {
              return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
            });
  if (!ok) throw std::invalid_argument(fmt::format("Illegal URI scheme: \"{}\"", scheme));
}

void splitAuthority(std::string_view authority, Url& url) {
  // User info goes first so that a ':' inside it is not taken for the port's. The last '@'
  // divides: "a@b@host" has user info "a@b".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    url.userInfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::size_t hostEnd = authority.size();
  // The colons inside brackets belong to the address: "[::1]:8443" gives host "[::1]" and leaves
  // ":8443" for the port.
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) {
      throw std::invalid_argument(fmt::format("Unclosed IPv6 literal in \"{}\"", authority));
    }
    hostEnd = close + 1;
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    hostEnd = colon;
  }
  url.host = std::string(authority.substr(0, hostEnd));
  std::string_view rest = authority.substr(hostEnd);
  if (rest.empty()) return;
  if (rest.front() != ':') {
    throw std::invalid_argument(fmt::format("Illegal text after host in \"{}\"", authority));
  }
  rest.remove_prefix(1);
  if (!std::all_of(rest.begin(), rest.end(), isDigit)) {
    throw std::invalid_argument(fmt::format("Illegal port: \"{}\"", rest));
  }
  // A bare colon, as in "host:", leaves `port` unset, so toString writes no colon.
  if (!rest.empty()) url.port = std::string(rest);
}

}  // namespace

std::string Url::schemeLower() const { return toLowerAscii(scheme); }

std::string Url::toString() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (hasAuthority) {
    out += "//";
    if (userInfo) out += *userInfo + "@";
    out += host;
    if (port) out += ":" + *port;
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// Cuts the parts off the front of `rest` in the order they are written; each step relies on the
// earlier ones having removed their text.
Url Url::parse(std::string_view text) {
  Url url;
  std::string_view rest = text;
  // A scheme is the text before the first ':' when no '/', '?' or '#' comes earlier.
  if (auto colon = rest.find(':');
      colon != std::string_view::npos && colon > 0 && rest.find_first_of("/?#") > colon) {
    // Text without "//" can land here too: "localhost:8080/x" splits into scheme "localhost" and
    // path "8080/x".
    url.scheme = std::string(rest.substr(0, colon));
    checkScheme(url.scheme);
    rest.remove_prefix(colon + 1);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // std::min turns npos, when no delimiter follows, into the end of the text.
    auto end = std::min(rest.find_first_of("/?#"), rest.size());
    url.hasAuthority = true;
    splitAuthority(rest.substr(0, end), url);
    rest.remove_prefix(end);
  }
  auto pathEnd = std::min(rest.find_first_of("?#"), rest.size());
  url.path = std::string(rest.substr(0, pathEnd));
  rest.remove_prefix(pathEnd);
  if (rest.starts_with('?')) {
    auto end = std::min(rest.find('#'), rest.size());
    url.query = std::string(rest.substr(1, end - 1));
    rest.remove_prefix(end);
  }
  if (rest.starts_with('#')) url.fragment = std::string(rest.substr(1));
  return url;
}

Url Url::fromTemplate(std::string_view text) {
  // This must come before the encoding, which would turn the braces into %7B and %7D. A '{' with
  // no '}' after it is ordinary text, not a placeholder.
  if (auto open = text.find('{'); open != std::string_view::npos) {
    if (auto close = text.find('}', open); close != std::string_view::npos) {
      throw std::invalid_argument(fmt::format("Not enough variable values available to expand '{}'",
                                              text.substr(open + 1, close - open - 1)));
    }
  }
  // Splitting comes before encoding, so the delimiters of the raw text decide the parts: "/a b?c
  // d" becomes path "/a%20b" and query "c%20d". Scheme and port need no encoding, as parse has
  // checked their characters.
  Url url = parse(text);
  if (url.userInfo) url.userInfo = percentEncode(*url.userInfo, UriPart::kUserInfo);
  if (!url.host.starts_with('[')) url.host = percentEncode(url.host, UriPart::kHost);
  url.path = percentEncode(url.path, UriPart::kPath);
  if (url.query) url.query = percentEncode(*url.query, UriPart::kQuery);
  if (url.fragment) url.fragment = percentEncode(*url.fragment, UriPart::kQuery);
  return url;
}

}  // namespace sondex::client::util
