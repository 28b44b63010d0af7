#include "client/util/charset.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace sondex::client::util {
namespace {

TEST(CharsetsTest, DecodesNamedSets) {
  struct Case {
    std::string bytes;
    const char* charset;
    std::string expected;
  };
  const Case cases[] = {
      {"\xCD\xF8\xD2\xD7", "GBK", "网易"},
      {"\xCD\xF8\xD2\xD7", "gb2312", "网易"},
      {"网易", "UTF-8", "网易"},
      {"网易", "utf8", "网易"},
      // Latin-1 maps each byte to one character, so UTF-8 text comes out garbled.
      {"\xE7\xBD\x91", "ISO-8859-1", "\xC3\xA7\xC2\xBD\xC2\x91"},
      {"caf\xE9", "iso-8859-1", "café"},
      {"a\xFF"
       "b",
       "UTF-8",
       "a\xEF\xBF\xBD"
       "b"},
      {"a\xC3", "UTF-8", "a\xEF\xBF\xBD"},
      {"a\x80", "US-ASCII", "a\xEF\xBF\xBD"},
      {"\xCD", "GBK", "\xEF\xBF\xBD"},  // cut-off sequence
      {"a\xCD\xF8\xD2", "GBK", "a网\xEF\xBF\xBD"},
      {"\xCD\xF8"
       "a\xD2",
       "gb2312", "网a\xEF\xBF\xBD"},
      {"\xA4\xA4\xA4", "Big5", "中\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Charsets::toUtf8(c.bytes, c.charset), c.expected) << c.charset << " " << c.bytes;
  }
}

TEST(CharsetsTest, UnknownCharsetFails) {
  EXPECT_THROW(Charsets::toUtf8("x", "no-such-charset"), std::invalid_argument);
}

}  // namespace
}  // namespace sondex::client::util
