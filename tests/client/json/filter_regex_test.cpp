#include "client/json/filter_regex.hpp"

#include <gtest/gtest.h>

#include <string>

#include "client/json/json_path.hpp"

namespace sondex::client::json {
namespace {

std::string repeated(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

TEST(FilterRegexTest, RefusesPatternsBeyondWhatCompilesSafely) {
  const std::string cases[] = {
      R"(\77777777777777777777)",    // back reference past the counter's range
      R"(a\99999999999999999999b)",  //
      "a{99999999999999999999}",     // repeat count past the counter's range
      "a{1,99999999999999999999}",   //
      "a{4294967297}",               // would wrap to a{1}
      "((a?){100}){100}",            // ten thousand states walked recursively
      "(x{64}){64}",                 //
      repeated("ab", FilterRegex::kMaxExpandedLength / 2 + 1),
  };
  for (const auto& pattern : cases) {
    EXPECT_THROW(FilterRegex(pattern, false), RegexRefused) << pattern;
  }
}

TEST(FilterRegexTest, KeepsTheMeaningOfPatternsWithinTheBounds) {
  struct Case {
    std::string pattern;
    bool ignoreCase;
    std::string subject;
    bool matches;
  };
  const Case cases[] = {
      {"[A-C]", true, "b", true},
      {"[A-C]", false, "b", false},
      {"a{2,3}", false, "aaa", true},
      {"a{2,3}", false, "aaaa", false},
      {"a{2,}", false, "aaaaaaa", true},
      {"(ab){3}", false, "ababab", true},
      {R"([\d{99999999999}]+)", false, "12{}", true},  // inside brackets, braces are characters
      {R"(\\77777777777777777777)", false, R"(\77777777777777777777)", true},
      {R"((a)\1)", false, "aa", true},
      {R"((a)\1)", false, "ab", false},
      {"(?=a)a.*", false, "abc", true},
      {"x{4000}", false, std::string(4000, 'x'), true},
      {repeated("a?", 1500), false, std::string(1500, 'a'), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FilterRegex(c.pattern, c.ignoreCase).matches(c.subject), c.matches) << c.pattern;
  }
  EXPECT_THROW(FilterRegex(R"((a)\2)", false), std::regex_error);
  EXPECT_THROW(FilterRegex("(", false), std::regex_error);
}

TEST(FilterRegexTest, LongSubjectsMatchWithinBoundedStack) {
  // The recursive matcher takes hundreds of bytes of stack per character.
  std::string subject(2'000'000, 'a');
  EXPECT_TRUE(FilterRegex("(a)*", false).matches(subject));
  EXPECT_TRUE(FilterRegex("(a|b)+", false).matches(subject));
  EXPECT_FALSE(FilterRegex("a*b", false).matches(subject));
  // Back references need the recursive matcher: a long subject matches nothing.
  FilterRegex backReference(R"((a)\1*)", false);
  EXPECT_TRUE(backReference.hasBackReferences());
  EXPECT_TRUE(backReference.matches(std::string(FilterRegex::kMaxBackReferenceSubject, 'a')));
  EXPECT_FALSE(backReference.matches(subject));
}

TEST(FilterRegexTest, PathsWithRefusedPatternsAreInvalid) {
  EXPECT_THROW(JsonPath::compile(R"($[?(@.a =~ /\77777777777777777777/)])"), InvalidPathException);
  EXPECT_THROW(JsonPath::compile("$[?(@.a =~ /a{99999999999999999999}/)]"), InvalidPathException);
  auto path = JsonPath::compile("$.items[?(@.name =~ /(a)*/)].id");
  JsonValue document = parseJson(
      R"({"items": [{"id": 1, "name": ")" + std::string(200'000, 'a') + R"("}, {"id": 2}]})",
      JsonReadOptions::strict());
  EXPECT_EQ(path.read(document).items.size(), 1u);
}

}  // namespace
}  // namespace sondex::client::json
