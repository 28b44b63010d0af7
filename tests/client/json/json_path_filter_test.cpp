// Filter operators: how each one's text compiles, and what each one matches, edge cases included
// (a missing side, a number against a string holding one, the regular expression on the left).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/json/json_path.hpp"
#include "client/json/json_path_ast.hpp"

namespace sondex::client::json {
namespace {

using detail::Op;

TEST(JsonPathFilterTest, OperatorTextCompilesToItsOperator) {
  struct Case {
    const char* relation;
    Op op;
  };
  const Case cases[] = {
      {"@.a === 1", Op::kStrictEqual},   {"@.a !== 1", Op::kStrictNotEqual},
      {"@.a == 1", Op::kEqual},          {"@.a!=1", Op::kNotEqual},
      {"@.a <= 1", Op::kLessEqual},      {"@.a >= 1", Op::kGreaterEqual},
      {"@.a =~ /x/", Op::kMatches},      {"@.a<1", Op::kLess},
      {"@.a > 1", Op::kGreater},         {"@.a nin [1]", Op::kNotIn},
      {"@.a in [1]", Op::kIn},           {"@.a subsetof [1]", Op::kSubsetOf},
      {"@.a anyof [1]", Op::kAnyOf},     {"@.a noneof [1]", Op::kNoneOf},
      {"@.a size 1", Op::kSize},         {"@.a empty true", Op::kEmpty},
      {"@.a contains 1", Op::kContains},
  };
  for (const auto& c : cases) {
    auto path = detail::compilePath(std::string("$.xs[?(") + c.relation + ")]");
    ASSERT_EQ(path->tokens.size(), 2U) << c.relation;
    const detail::Expr& e = *path->tokens[1].filter;
    EXPECT_EQ(e.type, detail::Expr::Type::kCompare) << c.relation;
    EXPECT_EQ(e.op, c.op) << c.relation;
  }
}

TEST(JsonPathFilterTest, WordOperatorsDoNotRunIntoLongerWords) {
  EXPECT_THROW(JsonPath::compile("$.xs[?(@.a sizes 1)]"), InvalidPathException);
  EXPECT_THROW(JsonPath::compile("$.xs[?(@.a inside [1])]"), InvalidPathException);
}

TEST(JsonPathFilterTest, NestingIsBoundedSoAHostilePathCannotExhaustTheStack) {
  const int kMax = detail::kMaxFilterNesting;
  auto nots = [](int n) { return "$[?(" + std::string(n, '!') + "@.a)]"; };
  auto parentheses = [](int n) {
    return "$[?(" + std::string(n, '(') + "@.a" + std::string(n, ')') + ")]";
  };
  auto filters = [](int n) {  // filters in the sub-paths of filters
    std::string path = "$";
    for (int i = 0; i < n; ++i) path += "[?(@";
    for (int i = 0; i < n; ++i) path += ")]";
    return path;
  };
  // The filter itself is one level.
  EXPECT_NO_THROW(JsonPath::compile(nots(kMax - 1)));
  EXPECT_NO_THROW(JsonPath::compile(parentheses(kMax - 1)));
  EXPECT_NO_THROW(JsonPath::compile(filters(kMax)));
  EXPECT_THROW(JsonPath::compile(nots(kMax)), InvalidPathException);
  EXPECT_THROW(JsonPath::compile(parentheses(kMax)), InvalidPathException);
  EXPECT_THROW(JsonPath::compile(filters(kMax + 1)), InvalidPathException);
  for (const auto& hostile : {nots(100000), parentheses(100000), filters(20000)}) {
    EXPECT_THROW(JsonPath::compile(hostile), InvalidPathException);
  }
}

// A long chain of `&&` or `||` is one level, however many terms it joins: it compiles, and
// evaluating and dropping it stay off the stack's limit.
TEST(JsonPathFilterTest, LongChainsAreOneLevel) {
  const JsonValue items = parseJson(R"([{"a": 1}, {"b": 2}])", JsonReadOptions::permissive());
  for (const char* op : {" && ", " || "}) {
    std::string path = "$[?(@.a";
    for (int i = 0; i < 100000; ++i) path.append(op).append("@.a");
    path += ")]";
    JsonValue matches = JsonPath::compile(path).read(items);
    ASSERT_EQ(matches.items.size(), 1U) << op;
    EXPECT_EQ(matches.items[0].find("a")->text, "1");
  }
}

const char* const kItems = R"({"xs": [
  {"id": 1, "n": 1, "s": "1", "tags": ["a", "b"], "t": "abc"},
  {"id": 2, "n": 2, "s": "x", "tags": ["c"], "t": ""},
  {"id": 3, "n": "2", "tags": [], "t": "b"},
  {"id": 4}
]})";

std::vector<std::string> idsMatching(const std::string& filter) {
  JsonValue list = JsonPath::compile("$.xs[?(" + filter + ")].id")
                       .read(parseJson(kItems, JsonReadOptions::permissive()));
  std::vector<std::string> ids;
  for (const auto& id : list.items) ids.push_back(id.text);
  return ids;
}

TEST(JsonPathFilterTest, EachOperatorMatches) {
  using Ids = std::vector<std::string>;
  struct Case {
    const char* filter;
    Ids ids;
  };
  const Case cases[] = {
      {"@.n <= 1", {"1"}},
      {"@.n > 1", {"2"}},              // a number and a string have no order
      {"@.n == 2", {"2", "3"}},        // a string holding a number equals it
      {"@.n === 2", {"2"}},            // ... but not strictly
      {"@.n != 2", {"1", "4"}},        // a missing side is unequal
      {"@.n !== 2", {"1", "3", "4"}},  //
      {"@.s < 'y'", {"1", "2"}},       // strings in order of their bytes
      {"@.n in [1, 2]", {"1", "2", "3"}},
      {"@.n nin 5", {"1", "2", "3"}},  // not an array: nothing is in it, a missing side fails
      {"@.tags subsetof ['a', 'b', 'c']", {"1", "2", "3"}},
      {"@.tags anyof ['b', 'z']", {"1"}},
      {"@.tags noneof ['b']", {"2", "3"}},
      {"@.tags contains 'c'", {"2"}},
      {"@.t contains 'b'", {"1", "3"}},
      {"@.t empty true", {"2"}},
      {"@.tags empty false", {"1", "2"}},
      {"@.t size 3", {"1"}},
      {"/a.*/ =~ @.t", {"1"}},     // the pattern on the left
      {"@.n =~ /2/", {"2", "3"}},  // a number matches by its text
      {"!(@.n == 1) && @.t", {"2", "3"}},
      {"@.tags.length() == 1", {"2"}},  // a function sub-path
      {"@.missing", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(idsMatching(c.filter), c.ids) << c.filter;
}

}  // namespace
}  // namespace sondex::client::json
