#include "client/service/config_service.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "client/util/binding/property_binder.hpp"
#include "client/util/yaml/yaml.hpp"
#include "fakes/captured_log.hpp"
#include "fakes/hostile_yaml.hpp"
#include "fakes/test_platform.hpp"

namespace sondex::client::service {
namespace {

using util::EnvironmentMap;

// Every value here differs from the defaults, so a row that wrongly keeps or mixes in an old part
// shows up in the text form.
constexpr const char* kPrevious =
    "config:\n  period: 999\n  ipInfo: {cacheFallback: false}\n  localDns: {domains: [old]}\n";
// cacheDisabled=true does not stand in the YAML above; it is the default that appears once
// localDns has any bound field.
constexpr const char* kPreviousText =
    "Config(period=999, ipInfo=IpInfo(cacheFallback=false), localDns=LocalDns(cacheDisabled=true, "
    "domains=[old]), specifiedDns=null, requests=null)";

// Only adds the "Config(...)" frame and fills nothing in, so callers must spell out every field,
// defaults included, in toString order.
std::string withDefaults(const std::string& fields) { return "Config(" + fields + ")"; }

// Replaced and Kept return normally and log one line each; the two failures throw different error
// types and log nothing.
enum class Outcome { Replaced, Kept, YamlFailure, BindingFailure };

struct Case {
  // Also becomes the last part of the test name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  std::string text;
  // The whole environment the service sees for this row; nothing from the real process leaks in.
  EnvironmentMap env;
  Outcome outcome;
  std::string expected;  // the Config text form, or words the error message must hold
};

// The end of the text form when no part but the period is set; put "period=N, " before it.
const std::string kNone = "ipInfo=null, localDns=null, specifiedDns=null, requests=null";

// p0 is "end", every further key names the one before, and a request's URL names the last.
std::string placeholderChain(int keys) {
  std::string text = "config:\n  p0: end\n";
  for (int i = 1; i < keys; ++i) {
    text += "  p" + std::to_string(i) + ": ${config.p" + std::to_string(i - 1) + "}\n";
  }
  return text + "  requests:\n    - {method: GET, url: 'http://127.0.0.1/${config.p" +
         std::to_string(keys - 1) + "}'}\n";
}

std::vector<Case> edgeCases() {
  return {
      {"EmptyText", "", {}, Outcome::Kept, ""},
      {"BlanksAndComments", "  \n# only a comment\n\n", {}, Outcome::Kept, ""},
      {"OnlyDocumentMarker", "---\n", {}, Outcome::Kept, ""},
      {"NoConfigKey", "server:\n  port: 1\n", {}, Outcome::Kept, ""},
      {"UnknownKeysOnly", "config:\n  foo: 1\n  bar: {baz: 2}\n", {}, Outcome::Kept, ""},
      {"ScalarDocument", "just text\n", {}, Outcome::Kept, ""},
      {"AliasBomb",
       sondex::testing::aliasBomb(),
       {},
       Outcome::YamlFailure,
       "expand the text beyond"},
      {"PlaceholderBomb",
       sondex::testing::placeholderBomb(),
       {},
       Outcome::BindingFailure,
       "Placeholders expand the values beyond"},
      {"PlaceholderChainTooDeep",
       placeholderChain(100),
       {},
       Outcome::BindingFailure,
       "Placeholders nested deeper than 64 levels"},
      {"PlaceholderChain",
       placeholderChain(20),
       {},
       Outcome::Replaced,
       "requests=[Request(method=GET, url=http://127.0.0.1/end,"},
      {"PeriodOnlyDropsOldParts",
       "config:\n  period: 300\n",
       {},
       Outcome::Replaced,
       withDefaults("period=300, " + kNone)},
      {"DottedKey",
       "config.period: 42\n",
       {},
       Outcome::Replaced,
       withDefaults("period=42, " + kNone)},
      {"RelaxedNames",
       "CONFIG:\n  ip-info:\n    CACHE_FALLBACK: no\n",
       {},
       Outcome::Replaced,
       withDefaults("period=600, ipInfo=IpInfo(cacheFallback=false), localDns=null, "
                    "specifiedDns=null, requests=null")},
      {"IpInfoEmptyMappingStaysAbsent",
       "config:\n  period: 5\n  ipInfo: {}\n",
       {},
       Outcome::Replaced,
       withDefaults("period=5, " + kNone)},
      {"IpInfoEmptyMappingAloneBindsNothing", "config:\n  ipInfo: {}\n", {}, Outcome::Kept, ""},
      {"IpInfoWithNothingFails",
       "config:\n  ipInfo:\n",
       {},
       Outcome::BindingFailure,
       "'config.ipInfo'"},
      {"IpInfoScalarFails",
       "config:\n  ipInfo: yes please\n",
       {},
       Outcome::BindingFailure,
       "'yes please'"},
      {"IpInfoCacheFallback",
       "config:\n  ipInfo:\n    cacheFallback: true\n",
       {},
       Outcome::Replaced,
       withDefaults("period=600, ipInfo=IpInfo(cacheFallback=true), localDns=null, "
                    "specifiedDns=null, requests=null")},
      {"TwoDocumentsSplitFields",
       "config:\n  period: 100\n  localDns:\n    domains: [a.example]\n---\nconfig:\n  period: "
       "200\n",
       {},
       Outcome::Replaced,
       withDefaults("period=200, ipInfo=null, localDns=LocalDns(cacheDisabled=true, "
                    "domains=[a.example]), specifiedDns=null, requests=null")},
      {"PeriodNotANumber",
       "config:\n  period: abc\n",
       {},
       Outcome::BindingFailure,
       "'config.period'"},
      {"PeriodEmpty", "config:\n  period:\n", {}, Outcome::BindingFailure, "empty value"},
      {"PeriodFractionDropped",
       "config:\n  period: 12.9\n",
       {},
       Outcome::Replaced,
       withDefaults("period=12, " + kNone)},
      {"PeriodQuotedWholeNumber",
       "config:\n  period: ' 30 '\n",
       {},
       Outcome::Replaced,
       withDefaults("period=30, " + kNone)},
      {"PeriodOctal",
       "config:\n  period: 010\n",
       {},
       Outcome::Replaced,
       withDefaults("period=8, " + kNone)},
      {"PeriodOutOfRange",
       "config:\n  period: 2147483648\n",
       {},
       Outcome::BindingFailure,
       "'2147483648'"},
      {"PeriodBoolean", "config:\n  period: on\n", {}, Outcome::BindingFailure, "'true'"},
      {"BooleanTexts",
       "config:\n  ipInfo:\n    cacheFallback: ' OFF '\n",
       {},
       Outcome::Replaced,
       withDefaults("period=600, ipInfo=IpInfo(cacheFallback=false), localDns=null, "
                    "specifiedDns=null, requests=null")},
      {"BooleanBadText",
       "config:\n  localDns:\n    cacheDisabled: maybe\n",
       {},
       Outcome::BindingFailure,
       "'config.localDns.cacheDisabled'"},
      {"BooleanEmpty",
       "config:\n  localDns:\n    cacheDisabled: ~\n",
       {},
       Outcome::BindingFailure,
       "empty value"},
      {"RepeatedKey",
       "config:\n  period: 1\n  period: 2\n",
       {},
       Outcome::YamlFailure,
       "line 3, column 3"},
      {"SyntaxError", "config:\n  period: [1\n", {}, Outcome::YamlFailure, "line"},
      {"HeaderNamesAsWritten",
       "config:\n  requests:\n    - method: GET\n      url: http://127.0.0.1/\n      headers:\n"
       "        Content-Type: text/plain\n        accept: '*/*'\n      rspHeadersConstraint:\n"
       "        X-Id: '*'\n",
       {},
       Outcome::Replaced,
       withDefaults("period=600, ipInfo=null, localDns=null, specifiedDns=null, "
                    "requests=[Request(method=GET, url=http://127.0.0.1/, contentType=null, "
                    "headers={Content-Type=text/plain, accept=*/*}, body=null, "
                    "withCredentials=false, rspCodeConstraint=null, rspHeadersConstraint={X-Id=*}, "
                    "rspBodyConstraint=null)]")},
      {"RequestsKeepOrder",
       "config:\n  requests:\n    - {method: GET, url: u1, rspCodeConstraint: 200}\n"
       "    - {method: POST, url: u2, body: '', contentType: ~, with-credentials: yes}\n",
       {},
       Outcome::Replaced,
       withDefaults("period=600, ipInfo=null, localDns=null, specifiedDns=null, "
                    "requests=[Request(method=GET, url=u1, contentType=null, headers=null, "
                    "body=null, withCredentials=false, rspCodeConstraint=200, "
                    "rspHeadersConstraint=null, rspBodyConstraint=null), Request(method=POST, "
                    "url=u2, contentType=, headers=null, body=, withCredentials=true, "
                    "rspCodeConstraint=null, rspHeadersConstraint=null, rspBodyConstraint=null)]")},
      {"RspCodeEmptyIsAbsentAndUnbound",
       "config:\n  requests:\n    - rspCodeConstraint:\n",
       {},
       Outcome::BindingFailure,
       "element [0] binds nothing"},
      {"HeadersEmptyFails",
       "config:\n  requests:\n    - url: u\n      headers:\n",
       {},
       Outcome::BindingFailure,
       "'config.requests[0].headers'"},
      {"RequestsEmptyListIsPresent",
       "config:\n  requests: []\n",
       {},
       Outcome::Replaced,
       withDefaults("period=600, ipInfo=null, localDns=null, specifiedDns=null, requests=[]")},
      {"RequestsAsTextFails",
       "config:\n  requests: GET http://x\n",
       {},
       Outcome::BindingFailure,
       "'GET http://x'"},
      {"DomainsCommaSplit",
       "config:\n  localDns:\n    domains: a.example, b.example\n",
       {},
       Outcome::Replaced,
       withDefaults("period=600, ipInfo=null, localDns=LocalDns(cacheDisabled=true, "
                    "domains=[a.example, b.example]), specifiedDns=null, requests=null")},
      {"DomainsRepeatedOnce",
       "config:\n  specifiedDns:\n    dnsAddresses: [127.0.0.2]\n    domains: [b, a, b]\n",
       {},
       Outcome::Replaced,
       withDefaults("period=600, ipInfo=null, localDns=null, "
                    "specifiedDns=SpecifiedDns(cacheDisabled=true, dnsAddresses=[127.0.0.2], "
                    "domains=[b, a]), requests=null")},
      {"DomainsEmptyIsPresent",
       "config:\n  localDns:\n    domains:\n",
       {},
       Outcome::Replaced,
       withDefaults("period=600, ipInfo=null, localDns=LocalDns(cacheDisabled=true, domains=[]), "
                    "specifiedDns=null, requests=null")},
      {"BodyChecks",
       "config:\n  requests:\n    - url: u\n      rspBodyConstraint:\n        - jsonPath: $.code\n"
       "          value: 0\n        - {jsonPath: $.v, value: 1.50}\n",
       {},
       Outcome::Replaced,
       "rspBodyConstraint=[sondex::Request::JpValue@"},
      {"EnvPeriodFillsIn",
       "config:\n  ipInfo: {cacheFallback: true}\n",
       {{"CONFIG_PERIOD", "60"}},
       Outcome::Replaced,
       withDefaults("period=60, ipInfo=IpInfo(cacheFallback=true), localDns=null, "
                    "specifiedDns=null, requests=null")},
      {"TextBeatsEnvPeriod",
       "config:\n  period: 300\n",
       {{"CONFIG_PERIOD", "60"}},
       Outcome::Replaced,
       withDefaults("period=300, " + kNone)},
      {"EnvAloneBinds",
       "",
       {{"CONFIG_LOCALDNS_DOMAINS", "x.example, y.example"}},
       Outcome::Replaced,
       withDefaults("period=600, ipInfo=null, localDns=LocalDns(cacheDisabled=true, "
                    "domains=[x.example, y.example]), specifiedDns=null, requests=null")},
      {"EnvRequestElement",
       "",
       {{"CONFIG_REQUESTS_0_URL", "http://127.0.0.1/"}},
       Outcome::Replaced,
       withDefaults("period=600, ipInfo=null, localDns=null, specifiedDns=null, "
                    "requests=[Request(method=null, url=http://127.0.0.1/, contentType=null, "
                    "headers=null, body=null, withCredentials=false, rspCodeConstraint=null, "
                    "rspHeadersConstraint=null, rspBodyConstraint=null)]")},
      {"EnvBadPeriodFails",
       "",
       {{"CONFIG_PERIOD", "soon"}},
       Outcome::BindingFailure,
       "environment variable CONFIG_PERIOD"},
      {"HomePlaceholderSet",
       "config:\n  requests:\n    - url: file://${HOME}/x\n",
       {{"HOME", "/home/probe"}},
       Outcome::Replaced,
       "url=file:///home/probe/x,"},
      {"HomePlaceholderUnset",
       "config:\n  requests:\n    - url: file://${HOME}/x\n",
       {},
       Outcome::Replaced,
       "url=file://${HOME}/x,"},
      {"PlaceholderFallbackAndEscape",
       "config:\n  requests:\n    - url: ${BASE:http://127.0.0.1}/a\n      body: \\${BASE}\n",
       {},
       Outcome::Replaced,
       "url=http://127.0.0.1/a, contentType=null, headers=null, body=${BASE},"},
      {"PlaceholderToOtherKey",
       "config:\n  period: 7\n  requests:\n    - url: u/${config.period}\n",
       {},
       Outcome::Replaced,
       "url=u/7,"},
      {"YamlTypedTexts",
       "config:\n  requests:\n    - {method: on, url: 007, body: 1.50}\n",
       {},
       Outcome::Replaced,
       "method=true, url=7, contentType=null, headers=null, body=1.5,"},
      {"AnchorsAndMerge",
       "base: &b {method: GET, url: u}\nconfig:\n  requests:\n    - <<: *b\n      url: v\n",
       {},
       Outcome::Replaced,
       "requests=[Request(method=GET, url=v,"},
  };
}

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Case. Failures
// then show the row's name and not a dump of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ConfigServiceEdgeCases : public ::testing::TestWithParam<Case> {};

TEST_P(ConfigServiceEdgeCases, BindsOrKeepsOrRefuses) {
  const Case& c = GetParam();
  ConfigService service([&] { return c.env; });
  // Start from a configuration with parts, so that "kept" and "replaced whole" show.
  service.set(kPrevious);
  if (c.env.empty()) {
    ASSERT_EQ(service.get()->toString(), kPreviousText);
  }
  auto before = service.get();
  sondex::testing::CapturedLog capture;
  switch (c.outcome) {
    case Outcome::Replaced: {
      service.set(c.text);
      std::string text = service.get()->toString();
      if (c.expected.rfind("Config(", 0) == 0) {
        EXPECT_EQ(text, c.expected);
      } else {
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
      }
      EXPECT_NE(service.get(), before);
      EXPECT_EQ(
          capture.lines(),
          std::vector<std::string>{
              "info|com.zov.sondex.client.service.ConfigService|配置解析成功，加载并使用该新配置"});
      break;
    }
    case Outcome::Kept:
      service.set(c.text);
      EXPECT_EQ(service.get(), before);
      EXPECT_EQ(
          capture.lines(),
          std::vector<std::string>{
              "error|com.zov.sondex.client.service.ConfigService|配置不存在，继续使用旧有配置"});
      break;
    case Outcome::YamlFailure:
    case Outcome::BindingFailure:
      try {
        service.set(c.text);
        ADD_FAILURE() << "no error; bound " << service.get()->toString();
      } catch (const util::YamlError& e) {
        EXPECT_EQ(c.outcome, Outcome::YamlFailure) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      } catch (const util::BindingError& e) {
        EXPECT_EQ(c.outcome, Outcome::BindingFailure) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      }
      EXPECT_EQ(service.get(), before);
      EXPECT_TRUE(capture.lines().empty());
      break;
  }
}

// The generator replaces numbered suffixes, so a row can be picked by a name such as
// Table/ConfigServiceEdgeCases.BindsOrKeepsOrRefuses/EmptyText.
INSTANTIATE_TEST_SUITE_P(Table, ConfigServiceEdgeCases, ::testing::ValuesIn(edgeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Before any set call, get() already gives a usable configuration with a period of 600 and every
// part null.
TEST(ConfigServiceTest, StartsWithTheDefaultConfig) {
  ConfigService service([] { return EnvironmentMap{}; });
  EXPECT_EQ(service.get()->toString(), withDefaults("period=600, " + kNone));
}

TEST(ConfigServiceTest, AbsentTextIsRefusedWithoutLogging) {
  ConfigService service([] { return EnvironmentMap{}; });
  auto before = service.get();
  sondex::testing::CapturedLog capture;
  EXPECT_THROW(service.set(std::nullopt), ConfigTextAbsentError);
  EXPECT_EQ(service.get(), before);
  EXPECT_TRUE(capture.lines().empty());
}

TEST(ConfigServiceTest, BindingErrorNamesKeyValueAndPlace) {
  ConfigService service([] { return EnvironmentMap{}; });
  try {
    service.set("config:\n  period: 1\n---\nconfig:\n  period: abc\n");
    FAIL();
  } catch (const util::BindingError& e) {
    EXPECT_EQ(e.key(), "config.period");
    EXPECT_EQ(e.value(), "abc");
    EXPECT_STREQ(e.what(),
                 "Cannot bind 'config.period' to a 32-bit integer: value 'abc' from config "
                 "(document #1), line 5, column 11");
  }
}

// List elements must bind without gaps. Each case has to fail with the key that was left over or
// empty, as that is what leads a user to the mistake.
TEST(ConfigServiceTest, ListGaps) {
  ConfigService service([] { return EnvironmentMap{}; });
  // One case: the text to set and the key the error must name. An empty text stands for the case
  // fed by variables.
  struct Gap {
    const char* text;
    const char* key;
  };
  for (const Gap& gap : {
           // An element whose keys all name no field, followed by another.
           Gap{"config:\n  requests:\n    - {nofield: 1}\n    - {url: u}\n",
               "config.requests[0].nofield"},
           // An empty element followed by others.
           Gap{"config:\n  requests:\n    - \n    - {url: u}\n", "config.requests[0]"},
           // A gap in variables: index 1 without index 0.
           Gap{"", "config.requests[1].URL"},
           Gap{"config:\n  localDns:\n    domains: [a, [b]]\n", "config.localDns.domains[1][0]"},
       }) {
    // Offers element 1 but no element 0, so the gap comes from the variables alone. Its key ends
    // in URL, in capitals, because that part is taken from the variable's name.
    ConfigService withEnv([] { return EnvironmentMap{{"CONFIG_REQUESTS_1_URL", "u"}}; });
    // Only the empty text uses the service with variables; otherwise the gap at index 1 could get
    // in the way of the other cases.
    ConfigService& target = std::string(gap.text).empty() ? withEnv : service;
    try {
      target.set(gap.text);
      ADD_FAILURE() << gap.text;
    } catch (const util::BindingError& e) {
      EXPECT_EQ(e.key(), gap.key) << e.what();
    }
  }
}

TEST(ConfigServiceTest, ListComesWholeFromOneSource) {
  // The variables offer two elements, with a method for the first, so any merging by element would
  // show in the result.
  ConfigService service([] {
    return EnvironmentMap{{"CONFIG_REQUESTS_0_METHOD", "GET"}, {"CONFIG_REQUESTS_1_URL", "e1"}};
  });
  // The later document holds the list, so the earlier one and the variables add nothing to it,
  // not even fields of its first element.
  service.set(
      "config:\n  requests:\n    - {url: d0a}\n    - {url: d0b}\n---\n"
      "config:\n  requests:\n    - url: d1\n      body: ${CONFIG_REQUESTS_0_METHOD}\n");
  const auto& requests = *service.get()->getRequests();
  // One element, although the earlier document and the variables hold two each.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].getUrl(), "d1");
  // Stays absent even though CONFIG_REQUESTS_0_METHOD would fit this very element.
  EXPECT_EQ(requests[0].getMethod(), std::nullopt);
  EXPECT_EQ(requests[0].getBody(), "GET");  // placeholders still see every source
}

/// Sets process environment variables for one test and restores them afterwards.
class ProcessEnvironment : public ::testing::Test {
 protected:
  void setVariable(const std::string& name, const std::string& value) {
    saved_.push_back(std::make_unique<sondex::testing::ScopedEnv>(name, value));
  }
  void TearDown() override {
    while (!saved_.empty()) saved_.pop_back();  // the last one set is restored first
  }

 private:
  std::vector<std::unique_ptr<sondex::testing::ScopedEnv>> saved_;
};

TEST_F(ProcessEnvironment, DefaultServiceReadsTheProcessEnvironmentOnEverySet) {
  // Built before the variables are set, so a service that read the environment only at
  // construction would miss them.
  ConfigService service;
  setVariable("CONFIG_PERIOD", "61");
  setVariable("SONDEX_TEST_HOST", "127.0.0.9");
  service.set("config:\n  requests:\n    - url: http://${SONDEX_TEST_HOST}/\n");
  // The text gives no period, so it comes from the variable, while the host in the URL comes from
  // a placeholder.
  EXPECT_EQ(service.get()->getPeriod(), 61);
  EXPECT_EQ((*service.get()->getRequests())[0].getUrl(), "http://127.0.0.9/");
  // The same service must see the new value on its next set, which rules out a copy kept from the
  // first one.
  setVariable("CONFIG_PERIOD", "62");
  service.set("config:\n  ipInfo: {cacheFallback: true}\n");
  EXPECT_EQ(service.get()->getPeriod(), 62);
}

// One thread reads while this one replaces the configuration 200 times. A reader must get either
// the old object or the new one, never a period without its localDns.
TEST(ConfigServiceTest, ReadersSeeWholeConfigurations) {
  ConfigService service([] { return EnvironmentMap{}; });
  std::atomic<bool> stop{false};
  // Counts mixed readings. A period of 600 is left out because the default configuration, seen
  // before the first set, has no localDns.
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      auto c = service.get();
      // Every text below sets period and localDns together.
      if (c->getPeriod() != 600 && !c->getLocalDns()) ++torn;
    }
  });
  // Periods run from 1 to 200 and so never meet the excluded 600.
  for (int i = 0; i < 200; ++i) {
    service.set("config:\n  period: " + std::to_string(i + 1) + "\n  localDns: {domains: [d]}\n");
  }
  // The flag must be set before join, or the reader would loop forever; joining first makes the
  // count below final.
  stop = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(service.get()->getPeriod(), 200);
}

}  // namespace
}  // namespace sondex::client::service
