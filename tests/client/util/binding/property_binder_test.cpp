#include "client/util/binding/property_binder.hpp"

#include <gtest/gtest.h>

namespace sondex::client::util {
namespace {

std::shared_ptr<MapPropertySource> mapSource(
    std::string name, std::vector<std::pair<std::string, std::string>> entries) {
  std::vector<std::pair<std::string, PropertyValue>> values;
  for (auto& [k, v] : entries) values.emplace_back(k, PropertyValue{v, ValueType::Text, name});
  return std::make_shared<MapPropertySource>(std::move(name), std::move(values));
}

TEST(PropertySourceTest, KeyPathsAndRelaxedNames) {
  KeyPath p = KeyPath::parse("config.requests[0].headers[X.Y]");
  EXPECT_EQ(p.size(), 5u);
  EXPECT_EQ(p.text(), "config.requests[0].headers[X.Y]");
  EXPECT_TRUE(KeyPath::parse("CONFIG.Ip-Info.cache_fallback")
                  .startsWith(KeyPath::parse("config.ipInfo.cacheFallback")));
  EXPECT_FALSE(
      KeyPath::parse("config.requests.0").startsWith(KeyPath::parse("config.requests[0]")));
  EXPECT_EQ(relaxedName("Max-File_Size"), "maxfilesize");
}

TEST(PropertySourceTest, EnvironmentVariableNames) {
  EnvironmentPropertySource env({{"CONFIG_IPINFO_CACHEFALLBACK", "a"},
                                 {"CONFIG_IP_INFO_CACHE_FALLBACK", "b"},
                                 {"config_requests_0_url", "c"},
                                 {"LOGGING_ROLLINGPOLICY_MAX_FILE_SIZE", "d"}});
  auto at = [&](const char* key) {
    const PropertyValue* v = env.find(KeyPath::parse(key));
    return v ? v->text : "-";
  };
  EXPECT_EQ(at("config.ipInfo.cacheFallback"), "a");
  EXPECT_EQ(at("config.requests[0].url"), "c");
  EXPECT_EQ(at("logging.rollingpolicy.max-file-size"), "d");
  EXPECT_EQ(at("config.ipInfo"), "-");
  auto below = env.descendants(KeyPath::parse("config.requests"));
  ASSERT_EQ(below.size(), 1u);
  EXPECT_EQ(below[0].first.text(), "[0].url");
}

TEST(PropertySourcesTest, Placeholders) {
  PropertySources sources;
  sources.addLast(mapSource("doc", {{"a.b", "x"}, {"loop1", "${loop2}"}, {"loop2", "${loop1}"}}));
  sources.addLast(std::make_shared<EnvironmentPropertySource>(
      EnvironmentMap{{"HOME", "/h"}, {"APP_NAME_X", "n"}, {"INNER", "HOME"}}));
  struct Row {
    const char* text;
    const char* resolved;
  };
  for (const Row& row : {
           Row{"${HOME}/x", "/h/x"},
           Row{"${home}", "/h"},
           Row{"${app.name-x}", "n"},
           Row{"${a.b}", "x"},
           Row{"${A.B}", "${A.B}"},  // document keys are looked up as written
           Row{"${missing}", "${missing}"},
           Row{"${missing:fall:back}", "fall:back"},
           Row{"${missing:${HOME}}", "/h"},
           Row{"${${INNER}}", "/h"},
           Row{"\\${HOME}", "${HOME}"},
           Row{"${HOME", "${HOME"},
           Row{"no placeholder", "no placeholder"},
       }) {
    EXPECT_EQ(sources.resolvePlaceholders(row.text), row.resolved) << row.text;
  }
  EXPECT_THROW(sources.resolvePlaceholders("${loop1}"), PlaceholderError);
}

TEST(BinderTest, MapsMergeAcrossSourcesAndListsDoNot) {
  PropertySources sources;
  sources.addLast(mapSource("high", {{"m.B", "1"}, {"l[0]", "h0"}}));
  sources.addLast(mapSource("low", {{"m.A", "2"}, {"m.B", "3"}, {"l[0]", "l0"}, {"l[1]", "l1"}}));
  Binder binder(sources);
  auto map = binder.bindTextMap(KeyPath::parse("m"));
  ASSERT_TRUE(map);
  EXPECT_EQ(*map, (OrderedMap<std::string, std::string>{{"B", "1"}, {"A", "2"}}));
  EXPECT_EQ(binder.bindTextList(KeyPath::parse("l")), std::vector<std::string>{"h0"});
  EXPECT_EQ(binder.bindTextList(KeyPath::parse("none")), std::nullopt);
}

TEST(BinderTest, Conversions) {
  EXPECT_EQ(parseBoolean(" Yes "), true);
  EXPECT_EQ(parseBoolean("0"), false);
  EXPECT_EQ(parseBoolean("2"), std::nullopt);
  EXPECT_EQ(parseInt32("-2147483648"), INT32_MIN);
  EXPECT_EQ(parseInt32("2147483648"), std::nullopt);
  EXPECT_EQ(parseInt32("99999999999999999999"), std::nullopt);
  EXPECT_EQ(parseInt32("1.0"), std::nullopt);
}

}  // namespace
}  // namespace sondex::client::util
