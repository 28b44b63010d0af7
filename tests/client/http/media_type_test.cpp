/*
 * Checks that parsing lower-cases the type but keeps the charset's own case with its quotes
 * removed, that a +json suffix counts as JSON while text/json does not, and that malformed text
 * yields no value.
 */
#include "client/http/media_type.hpp"

#include <gtest/gtest.h>

namespace sondex::client::http {
namespace {

TEST(MediaTypeTest, ParsesTypeAndParameters) {
  auto t = MediaType::parse("Application/JSON; Charset=\"GBK\" ; q=1");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->essence(), "application/json");
  EXPECT_EQ(t->charset(), "GBK");
  EXPECT_TRUE(t->isJson());
  EXPECT_TRUE(MediaType::parse("application/problem+json")->isJson());
  EXPECT_FALSE(MediaType::parse("text/json")->isJson());
  EXPECT_FALSE(MediaType::parse("text/html")->charset());
  for (const char* bad : {"", "text", "text/", "te xt/html", "text/html; charset"}) {
    EXPECT_FALSE(MediaType::parse(bad)) << bad;
  }
}

}  // namespace
}  // namespace sondex::client::http
