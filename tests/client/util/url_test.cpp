/*
 * Checks the two ways to build a Url: fromTemplate percent-encodes what a part may not contain,
 * while parse splits the text and leaves each part as written. toString joins the parts again.
 */
#include "client/util/url.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace sondex::client::util {
namespace {

TEST(UrlTest, TemplateExpansionEncodesWhatMayNotStandInEachPart) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Each part has its own rules: "/" and "?" stay as they are inside a query, but a blank becomes
  // %20. Other scripts are encoded byte by byte from UTF-8, so 网 gives %E7%BD%91. A percent sign
  // without two hex digits after it becomes %25.
  const Case cases[] = {
      {"http://ip-api.com/json/?lang=zh-CN", "http://ip-api.com/json/?lang=zh-CN"},
      {"https://h:8443/1.2.3.4/json", "https://h:8443/1.2.3.4/json"},
      {"http://h/a b", "http://h/a%20b"},
      {"http://h/网易", "http://h/%E7%BD%91%E6%98%93"},
      {"http://h/a%20b", "http://h/a%20b"},  // a valid triplet stays
      {"http://h/100%", "http://h/100%25"},
      {"http://h/a|b\"c", "http://h/a%7Cb%22c"},
      {"http://h/p?q=a b&c=d/e?f", "http://h/p?q=a%20b&c=d/e?f"},
      {"http://h/p#frag ment", "http://h/p#frag%20ment"},
      {"http://[::1]:80/x", "http://[::1]:80/x"},
      {"http://u ser@h/", "http://u%20ser@h/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Url::fromTemplate(c.text).toString(), c.expected) << c.text;
  }
}

TEST(UrlTest, PlaceholderOrMalformedPartsFail) {
  // Braces are an error and are not encoded, so a placeholder nobody filled in cannot pass as part
  // of a path.
  for (const char* text :
       {"http://h/{id}", "http://h/json/{}", "http://h:80x/", "1http://h/", "http://[::1/"}) {
    EXPECT_THROW(Url::fromTemplate(text), std::invalid_argument) << text;
  }
}

TEST(UrlTest, ParseSplitsPartsAndKeepsTextUnchanged) {
  Url u = Url::parse("HTTPS://user@example.com:8443/a%2Fb?x=1#top");
  EXPECT_EQ(u.scheme, "HTTPS");
  EXPECT_EQ(u.schemeLower(), "https");
  EXPECT_EQ(u.userInfo, "user");
  EXPECT_EQ(u.host, "example.com");
  EXPECT_EQ(u.port, "8443");
  // Decoding %2F here would turn it into a path separator and change the meaning.
  EXPECT_EQ(u.path, "/a%2Fb");
  EXPECT_EQ(u.query, "x=1");
  EXPECT_EQ(u.fragment, "top");
  EXPECT_EQ(u.toString(), "HTTPS://user@example.com:8443/a%2Fb?x=1#top");

  Url relative = Url::parse("/frame?x");
  EXPECT_FALSE(relative.isAbsolute());
  // Without "//" there is no authority, and the text starts directly with the path.
  EXPECT_FALSE(relative.hasAuthority);
  EXPECT_EQ(relative.path, "/frame");
}

}  // namespace
}  // namespace sondex::client::util
