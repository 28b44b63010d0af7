/*
 * Checks reading and writing of JSON through JsonUtil, and the parser beneath it. A type takes
 * part by supplying readJson, which fills it from a parsed JsonValue, and to_json, which builds
 * the output; Envelope supplies both. Reading through fromJson is lenient about quotes, escapes
 * and trailing text, but still refuses unfinished input, arrays and bare strings. The date and
 * time readers work on a JsonValue directly.
 */
#include "client/util/json_util.hpp"

#include <gtest/gtest.h>

#include <map>

namespace sondex::client::util {
namespace {

using json::JsonReadOptions;
using json::JsonValue;
using json::OrderedJson;

// A two-member message type, read and written the way the mapper's documents are.
struct Envelope {
  std::optional<std::string> action;
  std::optional<std::string> data;
};

void readJson(const JsonValue& v, Envelope& out) {
  json::requireObject(v, "Envelope");
  // textMember gives nullopt for an absent or null member and the literal text for a number or
  // boolean, so 1.50 stays "1.50" and doesn't become "1.5".
  out.action = json::textMember(v, "action");
  out.data = json::textMember(v, "data");
}

void to_json(OrderedJson& j, const Envelope& e) {
  j = OrderedJson::object();
  json::putIfPresent(j, "action", e.action);
  json::putIfPresent(j, "data", e.data);
}

TEST(JsonUtilTest, LenientReading) {
  struct Case {
    std::string text;
    std::optional<std::string> action;
    std::optional<std::string> data;
  };
  const Case cases[] = {
      {"{'action':'triggerReport'}", "triggerReport", std::nullopt},
      {"{\"action\":\"a\tb\nc\"}", "a\tb\nc", std::nullopt},  // raw tab and line feed kept
      {R"({"action":"\q\'x"})", "q'x", std::nullopt},         // a backslash before any character
      {R"({"data":"x","action":"issue_config","id":7})", "issue_config", "x"},
      {R"({"action":"report"} trailing {garbage)", "report", std::nullopt},
      {R"({"action":1.50,"data":true})", "1.50", "true"},     // literal text of numbers, booleans
      {R"({"action":"a","action":"b"})", "b", std::nullopt},  // a repeated member: the last
      {R"({"Action":"x","ACTION":"y"})", std::nullopt, std::nullopt},
      {R"({"action":null})", std::nullopt, std::nullopt},
      {R"({"action":"\u7f51\ud83d\ude00"})", "网\xF0\x9F\x98\x80", std::nullopt},
      {"{}", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto e = JsonUtil::fromJson<Envelope>(c.text);
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(e->action, c.action) << c.text;
    EXPECT_EQ(e->data, c.data) << c.text;
  }
}

TEST(JsonUtilTest, ReadingFailures) {
  // The text null is valid and gives an empty result, while the texts below must throw.
  EXPECT_FALSE(JsonUtil::fromJson<Envelope>("null"));
  // Leniency has limits: single-quoted names are accepted, but unquoted names, a trailing comma,
  // comments and an object or array as a text member aren't.
  for (std::string text : {"", "   ", "{", "{'a'}", R"({"action":{}})", R"({"action":[1]})", "[1]",
                           "\"text\"", "{action:1}", "{\"a\":1,}", "// x\n{}"}) {
    EXPECT_ANY_THROW(JsonUtil::fromJson<Envelope>(text)) << text;
  }
}

TEST(JsonUtilTest, WritingLeavesOutAbsentMembers) {
  EXPECT_EQ(JsonUtil::toJson(Envelope{"getConfig", std::nullopt}), R"({"action":"getConfig"})");
  // An empty string counts as present, so it is written; nullopt alone leaves a member out.
  EXPECT_EQ(JsonUtil::toJson(Envelope{"report", ""}), R"({"action":"report","data":""})");
  Envelope inner{"a\"b\\c\r\n\t无法获取", std::nullopt};
  EXPECT_EQ(JsonUtil::toJson(inner), "{\"action\":\"a\\\"b\\\\c\\r\\n\\t无法获取\"}");
  // The inner document travels as a string member, so its quotes are escaped once more; reading
  // the outer one gives that string back unchanged, not a parsed object.
  Envelope outer{"report", JsonUtil::toJson(Envelope{"x", std::nullopt})};
  EXPECT_EQ(JsonUtil::toJson(outer), R"({"action":"report","data":"{\"action\":\"x\"}"})");
  auto back = JsonUtil::fromJson<Envelope>(JsonUtil::toJson(outer));
  EXPECT_EQ(back->data, outer.data);
}

TEST(JsonUtilTest, LocalDateTimeForms) {
  LocalDateTime v{{2024, 5, 6}, {7, 8, 9, 987'000'000}};
  EXPECT_EQ(JsonUtil::toJson(v), "\"2024-05-06 07:08:09\"");  // fraction dropped, not rounded
  EXPECT_EQ(JsonUtil::toJson(v.date), "\"2024-05-06\"");
  EXPECT_EQ(JsonUtil::toJson(v.time), "\"07:08:09\"");

  // Builds the string value by hand, so only the date reader is under test and not the parser.
  auto read = [](const std::string& text) {
    JsonValue value;
    value.kind = JsonValue::Kind::kString;
    value.text = text;
    return readLocalDateTime(value);
  };
  EXPECT_EQ(read("2024-05-06 07:08:09"), (LocalDateTime{{2024, 5, 6}, {7, 8, 9, 0}}));
  EXPECT_EQ(read("2024-05-06 07:08:09.123"), (LocalDateTime{{2024, 5, 6}, {7, 8, 9, 123000000}}));
  EXPECT_EQ(read("2024-05-06T07:08"), (LocalDateTime{{2024, 5, 6}, {7, 8, 0, 0}}));
  // Empty text counts as no value, as JSON null does at the end of the test, and isn't an error.
  EXPECT_EQ(read(""), std::nullopt);
  try {
    read("2024/05/06 07:08:09");
    FAIL() << "accepted a slash date";
  } catch (const json::JsonMappingError& e) {
    EXPECT_NE(std::string(e.what()).find("LocalDateTime"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("\"2024/05/06 07:08:09\""), std::string::npos);
  }

  auto readTime = [](const std::string& text) {
    JsonValue value;
    value.kind = JsonValue::Kind::kString;
    value.text = text;
    return readLocalTime(value);
  };
  EXPECT_EQ(readTime("07:08:09"), (LocalTime{7, 8, 9, 0}));
  EXPECT_EQ(readTime("07:08"), (LocalTime{7, 8, 0, 0}));
  // Hours need two digits; seconds may be left out, as in 07:08, and then count as 0.
  EXPECT_THROW(readTime("7:08:09"), json::JsonMappingError);
  EXPECT_EQ(readLocalDateTime(JsonValue{}), std::nullopt);  // null
}

TEST(JsonUtilTest, ModulesRegisterOnce) {
  auto& mapper = JsonUtil::getInstance();
  EXPECT_TRUE(mapper.hasModule(LumoraObjectMapper::TimeModule::kTypeId));
  // Registering the same id again returns false, because the shared mapper already has the time
  // module.
  EXPECT_FALSE(mapper.registerModule(LumoraObjectMapper::TimeModule::kTypeId));
  EXPECT_EQ(&mapper, &JsonUtil::getInstance());
}

TEST(JsonReaderTest, PermissiveReadingKeepsLiteralsAndTakesPlainText) {
  // Permissive reading takes unquoted names, takes bare words as strings, and keeps numbers as
  // written: 007 keeps its zeros and -0.0e1 isn't worked out.
  auto v = json::parseJson("{code: 007, 'name': bare word, x: [1.50, -0.0e1]}",
                           JsonReadOptions::permissive());
  ASSERT_TRUE(v.isObject());
  EXPECT_EQ(v.find("code")->text, "007");
  EXPECT_EQ(v.find("name")->kind, JsonValue::Kind::kString);
  EXPECT_EQ(v.find("x")->items[0].text, "1.50");
  EXPECT_EQ(v.find("x")->items[1].text, "-0.0e1");
  auto plain = json::parseJson("hello world\n", JsonReadOptions::permissive());
  EXPECT_EQ(plain.kind, JsonValue::Kind::kString);
  EXPECT_EQ(plain.text, "hello world");
  EXPECT_THROW(json::parseJson("007", JsonReadOptions::strict()), json::JsonParseError);
  // Nesting this deep must end in a JsonParseError; a parser that called itself for each bracket
  // without a limit could exhaust the stack first.
  std::string deep(100000, '[');
  EXPECT_THROW(json::parseJson(deep, JsonReadOptions::strict()), json::JsonParseError);
}

}  // namespace
}  // namespace sondex::client::util
