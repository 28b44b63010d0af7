/*
 * Splits an address by hand from left to right, each step shortening `rest` to what is still
 * unread. Input that does not fit leaves parts empty or defaulted instead of failing. hostHeader()
 * puts back the brackets and the written port that parse() took off.
 */
#include "client/websocket/web_socket_uri.hpp"

#include <cctype>

#include "client/util/url.hpp"

namespace sondex::client::websocket {

WebSocketUri WebSocketUri::parse(std::string_view text) {
  WebSocketUri uri;
  std::string_view rest = text;

  std::size_t colon = rest.find(':');
  // The first colon may belong to a port instead: "//host:80/x" starts with '/', so it has no
  // scheme.
  if (colon != std::string_view::npos && colon > 0 &&
      std::isalpha(static_cast<unsigned char>(rest[0]))) {
    bool valid = true;
    for (char c : rest.substr(0, colon)) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
        valid = false;
      }
    }
    if (valid) {
      uri.scheme = std::string(rest.substr(0, colon));
      rest.remove_prefix(colon + 1);
    }
  }

  std::string authority;
  bool hasAuthority = rest.starts_with("//");
  if (hasAuthority) {
    rest.remove_prefix(2);
    std::size_t end = rest.find_first_of("/?#");
    authority = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  }
  // Drops user information from the host only; `text` keeps the whole authority.
  std::size_t at = authority.rfind('@');
  std::string hostPort = at == std::string::npos ? authority : authority.substr(at + 1);
  std::string portText;
  if (hostPort.starts_with('[')) {
    std::size_t close = hostPort.find(']');
    // For "[::1]:81" the bracket closes at 4, so the host is "::1" and the port starts at 6.
    uri.host = hostPort.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < hostPort.size() && hostPort[close + 1] == ':') {
      portText = hostPort.substr(close + 2);
    }
  } else {
    std::size_t portColon = hostPort.rfind(':');
    uri.host = hostPort.substr(0, portColon);
    if (portColon != std::string::npos) portText = hostPort.substr(portColon + 1);
  }
  // A bare trailing colon, as in "host:", counts as no port.
  uri.explicitPort = !portText.empty();
  uri.port = uri.explicitPort ? portText : (uri.scheme == "wss" ? "443" : "80");

  // The fragment goes first, so a '?' inside it cannot start a query: "/a#b?c" leaves "/a".
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::size_t question = rest.find('?');
  std::string path = util::percentEncode(rest.substr(0, question), util::UriPart::kPath);
  std::string query = question == std::string_view::npos
                          ? std::string()
                          : util::percentEncode(rest.substr(question + 1), util::UriPart::kQuery);
  uri.target =
      (path.empty() ? "/" : path) + (question == std::string_view::npos ? "" : "?" + query);

  uri.text = uri.scheme ? *uri.scheme + ":" : "";
  if (hasAuthority) uri.text += "//" + authority;
  uri.text += path + (question == std::string_view::npos ? "" : "?" + query);
  return uri;
}

std::string WebSocketUri::hostHeader() const {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return explicitPort ? h + ":" + port : h;
}

}  // namespace sondex::client::websocket
