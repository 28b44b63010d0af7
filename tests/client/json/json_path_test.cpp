#include "client/json/json_path.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "client/util/text.hpp"

namespace sondex::client::json {
namespace {

const char* const kStore = R"({
  "code": 0, "msg": 'ok', "value": 1.50, "big": 1e10, "tiny": 0.0001, "zero": 0.0,
  "lead": 007, "flag": true, "nothing": null, "huge": 123456789012345678901234567890,
  "data": {"id": 7, "name": "seven", "x": null},
  "items": [
    {"name": "a", "price": 8.95, "tags": ["x"]},
    {"name": "b", "price": 12.99, "tags": []},
    {"name": "c", "price": 22, "isbn": "0-553"},
    {"name": "d", "price": 8.99}
  ],
  "nums": [3, 1, 2, 4],
  "nested": {"deep": {"name": "inner"}}
})";

JsonValue store() { return parseJson(kStore, JsonReadOptions::permissive()); }

std::optional<std::string> text(const char* path) {
  return JsonPath::compile(path).readText(store());
}

TEST(JsonPathTest, DefinitePathsGiveTextOrNothing) {
  struct Case {
    const char* path;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"$.code", "0"},
      {"code", "0"},  // a path without "$" starts at the root
      {"$.msg", "ok"},
      {"$['msg']", "ok"},
      {"$[\"data\"]['name']", "seven"},
      {"$.value", "1.5"},
      {"$.big", "1.0E10"},
      {"$.tiny", "1.0E-4"},
      {"$.zero", "0.0"},
      {"$.lead", "7"},
      {"$.flag", "true"},
      {"$.huge", "123456789012345678901234567890"},
      {"$.nothing", std::nullopt},
      {"$.data", std::nullopt},      // an object
      {"$.nums", std::nullopt},      // an array
      {"$.missing", std::nullopt},   // missing last member
      {"$.data.x.y", std::nullopt},  // member of null
      {"$.missing.y", std::nullopt},
      {"$.code.y", std::nullopt},  // member of a number
      {"$.items[0].name", "a"},
      {"$.items[-1].name", "d"},
      {"$.items[9].name", std::nullopt},
      {"$.data[0]", std::nullopt},  // index of an object
      {"$.nested.deep.name", "inner"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.path), c.text) << c.path;
}

TEST(JsonPathTest, IndefinitePathsMatchButGiveNoText) {
  struct Case {
    const char* path;
    std::size_t matches;
  };
  const Case cases[] = {
      {"$.items[*].name", 4},
      {"$.items.*", 4},
      {"$..name", 6},  // four items, data, nested.deep
      {"$.items[0,2].price", 2},
      {"$['code','msg']", 2},
      {"$.nums[1:3]", 2},
      {"$.nums[:2]", 2},
      {"$.nums[-2:]", 2},
      {"$.items[?(@.price < 10)].name", 2},
      {"$.items[?(@.price >= 10 && @.name != 'c')]", 1},
      {"$.items[?(@.isbn)]", 1},
      {"$.items[?(!@.isbn)]", 3},
      {"$.items[?(@.name =~ /[A-C]/i)]", 3},
      {"$.items[?(@.name in ['a','d'])]", 2},
      {"$.items[?(@.name nin ['a','d'])]", 2},
      {"$.items[?(@.tags size 1)]", 1},
      {"$.items[?(@.tags empty true)]", 1},
      {"$.items[?(@.price == 22 || @.name == 'a')]", 2},
      {"$.items[?(@.price > $.data.id)]", 4},
      {"$.nothere[*]", 0},
  };
  for (const auto& c : cases) {
    JsonPath path = JsonPath::compile(c.path);
    EXPECT_FALSE(path.isDefinite()) << c.path;
    EXPECT_EQ(path.readText(store()), std::nullopt) << c.path;
    JsonValue list = path.read(store());
    ASSERT_TRUE(list.isArray()) << c.path;
    EXPECT_EQ(list.items.size(), c.matches) << c.path;
  }
}

TEST(JsonPathTest, FunctionsAtTheEnd) {
  struct Case {
    const char* path;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"$.nums.length()", "4"},
      {"$.nums.size()", "4"},
      {"$.data.length()", "3"},
      {"$.nums.min()", "1.0"},
      {"$.nums.max()", "4.0"},
      {"$.nums.sum()", "10.0"},
      {"$.nums.avg()", "2.5"},
      {"$.nums.stddev()", "1.118033988749895"},
      {"$.items[*].price.max()", "22.0"},
      {"$.msg.sum()", std::nullopt},  // nothing to aggregate
      {"$.missing.length()", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.path), c.text) << c.path;
}

TEST(JsonPathTest, InvalidPathsThrow) {
  const char* const cases[] = {"",
                               " ",
                               "$.",
                               "$..",
                               "$[",
                               "$.items[",
                               "$[abc]",
                               "$.a.foo()",
                               "$.a.min().b",
                               "$[?(@.a ==)]",
                               "$['unterminated]",
                               "$.items[?(@.x =~ /(/)]",
                               R"($.items[?(@.a'b\)",  // a quote left open by an escape at the end
                               "$.a b"};
  for (const char* c : cases) EXPECT_THROW(JsonPath::compile(c), InvalidPathException) << c;
}

TEST(JsonPathTest, DoubleTextIsShortestWithJavaLayout) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.5, "1.5"},
      {100.0, "100.0"},
      {0.0, "0.0"},
      {1e10, "1.0E10"},
      {9999999.0, "9999999.0"},
      {1e7, "1.0E7"},
      {0.001, "0.001"},
      {0.000999, "9.99E-4"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123.456, "123.456"},
      {1.2345e-7, "1.2345E-7"},
      {-1e21, "-1.0E21"},
  };
  for (const auto& c : cases) EXPECT_EQ(util::doubleText(c.value), c.text) << c.text;
}

TEST(JsonPathTest, PermissiveReaderReadsPlainTextButNotBrokenStructures) {
  EXPECT_EQ(parseJson("<html>oops</html>", JsonReadOptions::permissive()).kind,
            JsonValue::Kind::kString);
  EXPECT_EQ(parseJson("{a: 'b', c: d}  trailing", JsonReadOptions::permissive()).find("c")->text,
            "d");
  EXPECT_THROW(parseJson("{\"a\": ", JsonReadOptions::permissive()), JsonParseError);
  EXPECT_THROW(parseJson("]", JsonReadOptions::permissive()), JsonParseError);
  EXPECT_THROW(parseJson("", JsonReadOptions::permissive()), JsonParseError);
}

}  // namespace
}  // namespace sondex::client::json
