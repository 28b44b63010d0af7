#include "ws/sondex_message.hpp"

#include <gtest/gtest.h>

#include "client/json/json_fields.hpp"
#include "client/util/json_util.hpp"

namespace sondex::ws {
namespace {

using client::util::JsonUtil;
using std::nullopt;

struct WriteCase {
  const char* name;
  SondexMessage message;
  std::string wire;
};
// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// WriteCase; failures then show the case name.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class SondexMessageWriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(SondexMessageWriteTest, WritesCompactWireFormAndReadsItBack) {
  const WriteCase& c = GetParam();
  EXPECT_EQ(JsonUtil::toJson(c.message), c.wire);
  // Reading back shows that the wire form loses nothing, including the difference between no data
  // and empty data.
  EXPECT_EQ(JsonUtil::parse<SondexMessage>(c.wire), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SondexMessageWriteTest,
    testing::Values(WriteCase{"getConfig", {"getConfig", nullopt}, R"({"action":"getConfig"})"},
                    WriteCase{"emptyData", {"report", ""}, R"({"action":"report","data":""})"},
                    WriteCase{"documentAsString",
                              {"report", R"({"success":true})"},
                              R"({"action":"report","data":"{\"success\":true}"})"},
                    WriteCase{"escapesAndNonAscii",
                              {"report", "a\\b\n\"网易\""},
                              R"({"action":"report","data":"a\\b\n\"网易\""})"},
                    WriteCase{"nothing", {}, "{}"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// Holds the expected members separately, since several wire texts here could not come from writing
// a message.
struct ReadCase {
  const char* name;
  std::string wire;
  std::optional<std::string> action;
  std::optional<std::string> data;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class SondexMessageReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(SondexMessageReadTest, TakesExactMemberNamesAndIgnoresOthers) {
  const ReadCase& c = GetParam();
  auto message = JsonUtil::parse<SondexMessage>(c.wire);
  // Stops the test here, as the lines below dereference the result.
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->getAction(), c.action);
  EXPECT_EQ(message->getData(), c.data);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SondexMessageReadTest,
    testing::Values(
        ReadCase{"anyOrderUnknownIgnored", R"({"data":"x","action":"issue_config","id":7})",
                 "issue_config", "x"},
        ReadCase{"dataAbsent", R"({"action":"triggerReport"})", "triggerReport", nullopt},
        ReadCase{"empty", "{}", nullopt, nullopt},
        ReadCase{"nameIsCaseSensitive", R"({"Action":"report","ACTION":"x"})", nullopt, nullopt},
        ReadCase{"lenientQuotesAndEscapes", "{'action':'issue_config','data':'a\\qb\tc'}",
                 "issue_config", "aqb\tc"},
        ReadCase{"nullMemberIsAbsent", R"({"action":null,"data":"d"})", nullopt, "d"}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(SondexMessageTest, NullLiteralIsNoMessageAndNonObjectsFail) {
  // The literal null gives an empty result without an exception, unlike "{}", which gives a
  // message with no members set.
  EXPECT_FALSE(JsonUtil::parse<SondexMessage>("null").has_value());
  EXPECT_THROW(JsonUtil::parse<SondexMessage>("[1]"), client::json::JsonMappingError);
  EXPECT_THROW(JsonUtil::parse<SondexMessage>(R"("getConfig")"), client::json::JsonMappingError);
  // Malformed text must throw, but the exception type is left open.
  EXPECT_ANY_THROW(JsonUtil::parse<SondexMessage>("not json"));
}

TEST(SondexMessageTest, TextFormEqualityAndChainedSetters) {
  SondexMessage message;
  message.setAction("getConfig").setData(nullopt);
  EXPECT_EQ(message.toString(), "SondexMessage(action=getConfig, data=null)");
  EXPECT_EQ(message, SondexMessage("getConfig", nullopt));
  // Unset data and empty data must compare as different.
  EXPECT_NE(message, SondexMessage("getConfig", ""));
  // Equal messages need equal hashes, or lookups in unordered containers would fail.
  EXPECT_EQ(std::hash<SondexMessage>{}(message),
            std::hash<SondexMessage>{}(SondexMessage("getConfig", nullopt)));
}

}  // namespace
}  // namespace sondex::ws
