#include "client/websocket/web_socket_uri.hpp"

#include <gtest/gtest.h>

namespace sondex::client::websocket {
namespace {

struct UriCase {
  const char* name;
  std::string text;
  // Empty when the text has no scheme; the whole text then becomes the target.
  std::optional<std::string> scheme;
  std::string host;
  std::string port;
  std::string target;
  std::string encoded;
};
void PrintTo(const UriCase& c, std::ostream* os) { *os << c.name; }

class WebSocketUriTest : public testing::TestWithParam<UriCase> {};

TEST_P(WebSocketUriTest, SplitsAndEncodes) {
  const UriCase& c = GetParam();
  WebSocketUri uri = WebSocketUri::parse(c.text);
  EXPECT_EQ(uri.scheme, c.scheme);
  EXPECT_EQ(uri.host, c.host);
  EXPECT_EQ(uri.port, c.port);
  EXPECT_EQ(uri.target, c.target);
  EXPECT_EQ(uri.text, c.encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebSocketUriTest,
    testing::Values(
        UriCase{"address", "wss://h.example/ws/203.0.113.5", "wss", "h.example", "443",
                "/ws/203.0.113.5", "wss://h.example/ws/203.0.113.5"},
        UriCase{"port", "ws://127.0.0.1:8080/ws/unknown", "ws", "127.0.0.1", "8080", "/ws/unknown",
                "ws://127.0.0.1:8080/ws/unknown"},
        UriCase{"spaceAndNonAscii", "ws://h/ws/a b网", "ws", "h", "80", "/ws/a%20b%E7%BD%91",
                "ws://h/ws/a%20b%E7%BD%91"},
        UriCase{"percentKeptWhenValid", "ws://h/ws/%41%zz", "ws", "h", "80", "/ws/%41%25zz",
                "ws://h/ws/%41%25zz"},
        UriCase{"ipv6", "ws://[::1]:9/ws/2001:db8::1", "ws", "::1", "9", "/ws/2001:db8::1",
                "ws://[::1]:9/ws/2001:db8::1"},
        UriCase{"query", "ws://h/ws/?a=b c", "ws", "h", "80", "/ws/?a=b%20c", "ws://h/ws/?a=b%20c"},
        UriCase{"otherScheme", "http://h/ws/x", "http", "h", "80", "/ws/x", "http://h/ws/x"},
        UriCase{"noScheme", "h/ws/x", std::nullopt, "", "80", "h/ws/x", "h/ws/x"}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(WebSocketUriHostHeaderTest, CarriesWrittenPortOnly) {
  EXPECT_EQ(WebSocketUri::parse("ws://h:81/").hostHeader(), "h:81");
  // The port field would hold 443 here, but a default that was not written stays out of the
  // header.
  EXPECT_EQ(WebSocketUri::parse("wss://h/").hostHeader(), "h");
  // The brackets return, since the colons of the address would otherwise run into the port.
  EXPECT_EQ(WebSocketUri::parse("ws://[::1]:9/").hostHeader(), "[::1]:9");
}

}  // namespace
}  // namespace sondex::client::websocket
