#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sondex::client::websocket {

/// A connection address split into the parts a WebSocket client needs. Plain value.
struct WebSocketUri {
  std::optional<std::string> scheme;  // as written; absent when the text has none
  std::string host;                   // without brackets for an IPv6 literal
  std::string port;                   // explicit port, or the scheme's default
  bool explicitPort = false;
  std::string target;  // path and query, percent-encoded, at least "/"
  std::string text;    // the whole address with the encoded path and query

  /// Reads `text` as a URI, percent-encoding (UTF-8) every character that its path or query may
  /// not hold; valid %XX sequences are kept. Never fails: what cannot be used shows at connect.
  static WebSocketUri parse(std::string_view text);
  /// The Host header value: host, with ":port" when the port was written.
  std::string hostHeader() const;
};

}  // namespace sondex::client::websocket
