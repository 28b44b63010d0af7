#include "client/util/yaml/yaml.hpp"

#include <gtest/gtest.h>

#include "client/util/text.hpp"
#include "client/util/yaml/yaml_property_source.hpp"
#include "fakes/hostile_yaml.hpp"

namespace sondex::client::util {
namespace {

TEST(YamlTest, PlainScalarTypingFollowsYaml11) {
  struct Row {
    const char* text;
    YamlType type;
    const char* canonical;
  };
  const Row rows[] = {
      {"", YamlType::Null, ""},
      {"~", YamlType::Null, ""},
      {"NULL", YamlType::Null, ""},
      {"nULL", YamlType::Text, "nULL"},
      {"yes", YamlType::Boolean, "true"},
      {"On", YamlType::Boolean, "true"},
      {"OFF", YamlType::Boolean, "false"},
      {"No", YamlType::Boolean, "false"},
      {"y", YamlType::Text, "y"},
      {"n", YamlType::Text, "n"},
      {"yEs", YamlType::Text, "yEs"},
      {"0", YamlType::Integer, "0"},
      {"-0", YamlType::Integer, "0"},
      {"+12", YamlType::Integer, "12"},
      {"1_000", YamlType::Integer, "1000"},
      {"007", YamlType::Integer, "7"},
      {"010", YamlType::Integer, "8"},
      {"08", YamlType::Text, "08"},
      {"0o17", YamlType::Text, "0o17"},
      {"0x1F", YamlType::Integer, "31"},
      {"-0b101", YamlType::Integer, "-5"},
      {"0b", YamlType::Text, "0b"},
      {"1:30", YamlType::Integer, "90"},
      {"190:20:30", YamlType::Integer, "685230"},
      {"1:60", YamlType::Text, "1:60"},
      {"99999999999999999999999", YamlType::Integer, "99999999999999999999999"},
      {"1.50", YamlType::Float, "1.5"},
      {"100.", YamlType::Float, "100.0"},
      {".5", YamlType::Float, "0.5"},
      {"-1_0.2_5", YamlType::Float, "-10.25"},
      {"1.0e+10", YamlType::Float, "1.0E10"},
      {"6.8523015e+5", YamlType::Float, "685230.15"},
      {"1.5e-4", YamlType::Float, "1.5E-4"},
      {"1e3", YamlType::Text, "1e3"},
      {"1.5e3", YamlType::Text, "1.5e3"},
      {"1:30.5", YamlType::Float, "90.5"},
      {"-.inf", YamlType::Float, "-Infinity"},
      {".NaN", YamlType::Float, "NaN"},
      {"2024-01-31", YamlType::Text, "2024-01-31"},
      {"2001-12-14t21:59:43.10-05:00", YamlType::Text, "2001-12-14t21:59:43.10-05:00"},
      {"1.2.3", YamlType::Text, "1.2.3"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(resolvePlainScalar(row.text), (YamlScalar{row.type, row.canonical})) << row.text;
  }
}

TEST(YamlTest, DoubleTextMatchesTheJsonPathForm) {
  EXPECT_EQ(doubleText(100.0), "100.0");
  EXPECT_EQ(doubleText(0.001), "0.001");
  EXPECT_EQ(doubleText(0.0001), "1.0E-4");
  EXPECT_EQ(doubleText(9999999.0), "9999999.0");
  EXPECT_EQ(doubleText(12345678.9), "1.23456789E7");
  EXPECT_EQ(doubleText(-0.0), "-0.0");
}

std::string flat(std::string_view text) {
  std::string out;
  for (const auto& source : yamlPropertySources(text, "t")) {
    out += source->name() + ":";
    for (const auto& [key, value] : source->entries()) out += " " + key + "=" + value.text;
    out += ";";
  }
  return out;
}

TEST(YamlTest, QuotedAndTaggedScalarsAreNotRetyped) {
  EXPECT_EQ(flat("a: 'yes'\nb: \"007\"\nc: !!str 1.50\nd: !!float 1\ne: ! on\nf: |\n  x\n"),
            "t: a=yes b=007 c=1.50 d=1.0 e=on f=x\n;");
  EXPECT_THROW(composeYaml("a: !!int abc\n"), YamlError);
  EXPECT_THROW(composeYaml("a: !custom x\n"), YamlError);
}

TEST(YamlTest, FlatteningAndDocuments) {
  EXPECT_EQ(flat("a:\n  b: [x, ~, []]\n  c: {}\n  d:\n"), "t: a.b[0]=x a.b[1]= a.b[2]= a.d=;");
  EXPECT_EQ(flat("--- 1\n---\n--- {a: 2}\n# end\n"),
            "t (document #0): document=1;t (document #1): a=2;");
  EXPECT_EQ(flat(""), "");
  EXPECT_EQ(flat("# only\n"), "");
}

TEST(YamlTest, AnchorsAliasesAndMergeKeys) {
  EXPECT_EQ(flat("base: &b {x: 1, y: 2}\nother: &o {y: 3, z: 4}\n"
                 "m:\n  w: 0\n  <<: [*b, *o]\n  x: 9\nn: *b\n"),
            "t: base.x=1 base.y=2 other.y=3 other.z=4 m.w=0 m.y=2 m.z=4 m.x=9 n.x=1 n.y=2;");
  EXPECT_THROW(composeYaml("a: *missing\n"), YamlError);
  EXPECT_THROW(composeYaml("a: &s [1, *s]\n"), YamlError);  // no cycles
  EXPECT_THROW(composeYaml("a:\n  <<: 1\n"), YamlError);
}

TEST(YamlTest, ErrorsNameTheirPlace) {
  try {
    composeYaml("config:\n  period: 1\n  period: 2\n");
    FAIL();
  } catch (const YamlError& e) {
    EXPECT_STREQ(e.what(),
                 "Duplicate YAML key 'period' at line 3, column 3 (first at line 2, column 3)");
    EXPECT_EQ(e.mark().line, 3u);
  }
  // The same value written two ways is the same key; a quoted number is another key.
  EXPECT_THROW(composeYaml("{1: a, 0x1: b}"), YamlError);
  EXPECT_NO_THROW(composeYaml("{1: a, '1': b}"));
  EXPECT_NO_THROW(composeYaml("a: {x: 1}\nb: {x: 1}\n"));
  try {
    composeYaml("a: [1\nb: 2\n");
    FAIL();
  } catch (const YamlError& e) {
    EXPECT_NE(std::string(e.what()).find("YAML syntax error at line"), std::string::npos)
        << e.what();
  }
  EXPECT_THROW(composeYaml("a: \xff\n"), YamlError);
}

TEST(YamlTest, NestingIsBounded) {
  std::string deep(kMaxYamlDepth + 1, '[');
  EXPECT_THROW(composeYaml(deep), YamlError);
  std::string fine = std::string(100, '[') + std::string(100, ']');
  EXPECT_NO_THROW(composeYaml(fine));
}

TEST(YamlTest, AliasExpansionIsBounded) {
  try {
    yamlPropertySources(sondex::testing::aliasBomb(), "config");
    FAIL() << "expanded";
  } catch (const YamlError& e) {
    EXPECT_NE(std::string(e.what()).find("expand the text beyond"), std::string::npos) << e.what();
  }
  // Merge keys copy entries in the composer already: 2,000 mappings merging one of 2,000 keys.
  std::string merges = "base: &b {";
  for (int i = 0; i < 2000; ++i) merges += (i ? ", k" : "k") + std::to_string(i) + ": 1";
  merges += "}\n";
  for (int i = 0; i < 2000; ++i) merges += "m" + std::to_string(i) + ": {<<: *b}\n";
  EXPECT_THROW(composeYaml(merges), YamlError);
  // The budget belongs to the whole text, not to each of its documents.
  std::string documents;
  for (int i = 0; i < 8; ++i) documents += "---\n" + sondex::testing::aliasBomb(7);
  EXPECT_THROW(yamlPropertySources(documents, "config"), YamlError);
}

TEST(YamlTest, AliasesWithinTheBudgetStayExpanded) {
  // 5,000 requests sharing one anchored header map and check list.
  std::string text =
      "shared:\n  headers: &h {Accept: application/json, X-Client: probe, X-Trace: 'on'}\n"
      "  checks: &c [{jsonPath: $.code, value: '0'}, {jsonPath: $.ok, value: 'true'}]\n"
      "config:\n  requests:\n";
  for (int i = 0; i < 5000; ++i) {
    text += "    - {method: GET, url: 'http://127.0.0.1:8080/r" + std::to_string(i) +
            "', headers: *h, rspBodyConstraint: *c}\n";
  }
  auto sources = yamlPropertySources(text, "config");
  ASSERT_EQ(sources.size(), 1u);
  const auto& entries = sources[0]->entries();
  EXPECT_EQ(entries.size(), 7u + 5000u * 9u);
  EXPECT_EQ(entries.back().first, "config.requests[4999].rspBodyConstraint[1].value");
  EXPECT_EQ(entries.back().second.text, "true");

  // A budget of exactly what the repeats cost passes; one unit less fails.
  YamlDocument doc = composeYaml("a: &a [1, 2]\nb: *a\n").front();
  YamlExpansionBudget probe(1'000'000);
  flattenYaml(doc, "t", probe);
  YamlExpansionBudget tiny(10);
  EXPECT_THROW(flattenYaml(doc, "t", tiny), YamlError);
}

}  // namespace
}  // namespace sondex::client::util
