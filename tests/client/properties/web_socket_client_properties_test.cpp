#include "client/properties/web_socket_client_properties.hpp"

#include <gtest/gtest.h>

namespace sondex::client::properties {
namespace {

TEST(WebSocketClientPropertiesTest, DefaultIsWssUrlEndingInWsPath) {
  WebSocketClientProperties properties;
  ASSERT_TRUE(properties.getUri().has_value());
  EXPECT_TRUE(properties.getUri()->starts_with("wss://"));
  EXPECT_TRUE(properties.getUri()->ends_with("/ws/"));
}

TEST(WebSocketClientPropertiesTest, TextFormEqualityAndHash) {
  WebSocketClientProperties a;
  WebSocketClientProperties b;
  a.setUri("ws://127.0.0.1:9/ws/");
  EXPECT_EQ(a.toString(), "WebSocketClientProperties(uri=ws://127.0.0.1:9/ws/)");
  EXPECT_NE(a, b);
  b.setUri("ws://127.0.0.1:9/ws/");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());

  a.setUri(std::nullopt);
  EXPECT_EQ(a.toString(), "WebSocketClientProperties(uri=null)");
  EXPECT_EQ(a.hashCode(), 59u + 43u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace sondex::client::properties
