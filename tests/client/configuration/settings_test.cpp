/*
 * Checks how Settings merges its sources and converts the values. Each SettingsTest case writes
 * files below its own temporary directory, loads them with a given environment and arguments, and
 * asks typed getters for keys; a getter's second argument is the result for an absent key.
 * Precedence rises key by key from the embedded text through the working directory, its config
 * directory and the environment to the arguments. The parsers for data sizes and properties text
 * are called directly, without files.
 */
#include "client/configuration/settings.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "client/configuration/log_settings.hpp"

namespace sondex::client::configuration {
namespace {
namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name in the path keeps the directories of different tests apart.
    dir_ = fs::temp_directory_path() /
           ("sondex-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left files under this name, and they would be
    // loaded as settings.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Creates missing parent directories, so "config/a/..." needs no preparation, and replaces a
  // file that exists. Binary mode keeps the line ends as the test wrote them.
  void write(const fs::path& relative, const std::string& text) {
    fs::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative, std::ios::binary) << text;
  }

  // Reads the files anew at each call, so a test can load, write another file and load again.
  Settings load(std::map<std::string, std::string> env = {}, std::vector<std::string> args = {}) {
    SettingsLocations where;
    where.workingDirectory = dir_;
    where.environment = std::move(env);
    where.arguments = std::move(args);
    return Settings::load(where);
  }

  fs::path dir_;
};

TEST_F(SettingsTest, LayersOverrideKeyByKey) {
  write("application.properties", "server.port=6000\nlogging.file.name=a.log\n");
  write("config/application.properties", "server.port=7000\n");
  EXPECT_EQ(load().getPort("server.port", 8525), 7000);
  EXPECT_EQ(load({{"SERVER_PORT", "8000"}}).getPort("server.port", 8525), 8000);
  auto s = load({{"SERVER_PORT", "8000"}}, {"--server.port=9000", "ignored", "-x=1"});
  EXPECT_EQ(s.getPort("server.port", 8525), 9000);
  // Only the lowest file sets this key, and its value survives although three higher layers set
  // server.port. "ignored" and "-x=1" lack the leading "--" and do not disturb the load.
  EXPECT_EQ(s.getString("logging.file.name", "zov-sondex.log"), "a.log");
  EXPECT_EQ(Settings{}.getPort("server.port", 8525), 8525);
}

TEST_F(SettingsTest, ThePortThroughAllFiveLayers) {
  SettingsLocations where;
  where.workingDirectory = dir_;
  where.embedded = "server:\n  port: 8525\n";
  // Each step below adds one higher layer and leaves the lower ones in place, so every new port
  // shows that the added layer wins.
  EXPECT_EQ(Settings::load(where).getPort("server.port", 0), 8525);
  write("application.yml", "server:\n  port: 6000\n");
  EXPECT_EQ(Settings::load(where).getPort("server.port", 0), 6000);
  // A dotted key in YAML means the same setting as the nested form.
  write("config/application.yml", "server.port: 7000\n");
  EXPECT_EQ(Settings::load(where).getPort("server.port", 0), 7000);
  where.environment = {{"SERVER_PORT", "8000"}};
  EXPECT_EQ(Settings::load(where).getPort("server.port", 0), 8000);
  where.arguments = {"--server.port=9000"};
  EXPECT_EQ(Settings::load(where).getPort("server.port", 0), 9000);
}

TEST_F(SettingsTest, EmbeddedDefaults) {
  // The getters below get defaults that differ from the expected values, so a key missing from the
  // embedded text makes the test fail.
  auto s = Settings::load(SettingsLocations::ofProcess({}));
  EXPECT_EQ(s.getPort("server.port", 0), 8525);
  EXPECT_EQ(s.getString("logging.file.name", ""), "zov-sondex.log");
  // 50 * 1024 * 1024 bytes.
  EXPECT_EQ(s.getDataSize("logging.rollingpolicy.max-file-size", 0), 52428800u);
  EXPECT_EQ(s.getString("logging.threshold.file", ""), "INFO");
  EXPECT_EQ(s.getString("logging.charset.file", ""), "utf-8");
}

TEST_F(SettingsTest, PropertiesBeatYamlInOnePlaceAndLaterDocumentsWin) {
  // Three YAML documents in one file: the port 2 of the last replaces the 1 of the second, while
  // the log name of the first meets its rival in the properties file.
  write("application.yml",
        "logging:\n  file:\n    name: y.log\n---\nserver:\n  port: 1\n---\nserver:\n  port: 2\n");
  write("application.properties", "logging.file.name=p.log\n");
  auto s = load();
  EXPECT_EQ(s.getString("logging.file.name", ""), "p.log");
  EXPECT_EQ(s.getPort("server.port", 0), 2);
  // The list is never closed. A file that cannot be parsed must stop the load, not be skipped, and
  // the message has to name it.
  write("config/application.yaml", "a: [b\n");
  try {
    load();
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("application.yaml"), std::string::npos) << e.what();
  }
}

TEST_F(SettingsTest, LaterConfigSubdirectoryWinsAndPropertiesBeatXml) {
  write("config/a/application.properties", "logging.file.name=a.log\n");
  write("config/b/application.properties", "logging.file.name=b.log\n");
  EXPECT_EQ(load().getString("logging.file.name", ""), "b.log");

  write("config/b/application.xml",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE properties SYSTEM "
        "\"http://java.sun.com/dtd/properties.dtd\">\n<properties><comment>x</comment>"
        "<entry key=\"logging.file.name\">x.log</entry><entry key=\"server.port\">9100</entry>"
        "</properties>");
  auto s = load();
  // Inside config/b the properties file keeps the log name, while the port, which only the XML
  // file holds, still comes through.
  EXPECT_EQ(s.getString("logging.file.name", ""), "b.log");
  EXPECT_EQ(s.getPort("server.port", 0), 9100);
}

TEST_F(SettingsTest, RelaxedNames) {
  // Dashes, camel case, underscores and capitals all reach the same key; 10KB is 10 * 1024 = 10240
  // bytes.
  for (std::string written :
       {"logging.rollingpolicy.max-file-size", "logging.rollingpolicy.maxFileSize",
        "logging.rollingpolicy.max_file_size", "LOGGING.ROLLINGPOLICY.MAX_FILE_SIZE"}) {
    auto s = load({}, {"--" + written + "=10KB"});
    EXPECT_EQ(s.getDataSize("logging.rollingpolicy.max-file-size", 0), 10240) << written;
  }
  // In a variable name '_' stands for the dots and the dashes are dropped: max-file-size becomes
  // MAXFILESIZE, ip-api becomes IPAPI.
  auto s =
      load({{"LOGGING_ROLLINGPOLICY_MAXFILESIZE", "1MB"}, {"SONDEX_IPAPI_HOST", "127.0.0.1:1"}});
  EXPECT_EQ(s.getDataSize("logging.rollingpolicy.max-file-size", 0), 1048576);
  EXPECT_EQ(s.getString("sondex.ip-api.host", ""), "127.0.0.1:1");
}

TEST_F(SettingsTest, ArgumentForms) {
  // An argument without '=' sets the key to an empty value, which is not the same as absent, so
  // the default stays unused. Only the first '=' separates: "--a=b=c" gives "b=c".
  auto s = load({}, {"--websocket.client.uri", "--a=b=c"});
  EXPECT_EQ(s.getString("websocket.client.uri", "default"), "");
  EXPECT_EQ(s.getString("a", ""), "b=c");
  // Both forms leave an empty key after the dashes.
  for (std::string bad : {"--=8000", "--"}) {
    try {
      load({}, {bad});
      FAIL() << bad;
    } catch (const SettingsError& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid argument syntax: " + bad);
    }
  }
}

TEST_F(SettingsTest, BranchTakesTheHighestLayerPerName) {
  write("application.properties", "logging.level.com.zov.sondex=WARN\nlogging.level.root=INFO\n");
  // The variable maps to the same name as the file's com.zov.sondex entry and replaces its WARN.
  // The branch then holds one entry per name, with the prefix "logging.level." removed.
  auto s = load({{"LOGGING_LEVEL_COM_ZOV_SONDEX", "DEBUG"}});
  auto levels = s.branch("logging.level");
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0].first, "com.zov.sondex");
  EXPECT_EQ(levels[0].second.value, "DEBUG");
  EXPECT_EQ(levels[1].first, "root");
}

TEST_F(SettingsTest, ConversionFailuresNameKeyValueAndOrigin) {
  write("application.properties",
        "server.port=80a\nlogging.rollingpolicy.max-file-size=5 parsecs\n");
  // The load succeeds with both bad values, because conversion happens only in the getter that
  // asks for a type.
  auto s = load();
  try {
    s.getPort("server.port", 8525);
    FAIL();
  } catch (const SettingsError& e) {
    std::string m = e.what();
    EXPECT_NE(m.find("'server.port'"), std::string::npos) << m;
    EXPECT_NE(m.find("'80a'"), std::string::npos) << m;
    EXPECT_NE(m.find("application.properties"), std::string::npos) << m;
  }
  EXPECT_THROW(s.getDataSize("logging.rollingpolicy.max-file-size", 0), SettingsError);
  // A number, but above 65535, the highest port.
  EXPECT_THROW(load({{"SERVER_PORT", "70000"}}).getPort("server.port", 0), SettingsError);
  // The entry element is not closed, so the load itself fails before a getter is called.
  write("config/application.xml", "<properties><entry key='a'>b</properties>");
  EXPECT_THROW(load(), SettingsError);
}

TEST_F(SettingsTest, WholeSeconds) {
  using std::chrono::seconds;
  EXPECT_EQ(Settings{}.getSeconds("sondex.probe.call-timeout-seconds", seconds(300)), seconds(300));
  auto with = [&](const char* value) {
    return load({{"SONDEX_PROBE_CALLTIMEOUTSECONDS", value}})
        .getSeconds("sondex.probe.call-timeout-seconds", seconds(300));
  };
  EXPECT_EQ(with(" 45 "), seconds(45));
  // A value that is present must be a whole number above zero. The empty text does not fall back
  // to the default of 300, and 99999999999 is refused as too large.
  for (const char* bad : {"", "0", "-1", "1.5", "10s", "99999999999"}) {
    EXPECT_THROW(with(bad), SettingsError) << bad;
  }
}

TEST_F(SettingsTest, LogSettingsFromTheTree) {
  write(
      "application.properties",
      "logging.threshold.file=warn\nlogging.level.com.zov.sondex=DEBUG\nlogging.file.name=x.log\n");
  auto log = logSettingsFrom(load({}, {"--logging.rollingpolicy.max-file-size=1KB"}));
  EXPECT_EQ(log.fileName, "x.log");
  EXPECT_EQ(log.maxFileSize, 1024u);
  // Level names are read without regard to case: "warn" here, "DEBUG" below.
  EXPECT_EQ(log.fileThreshold, spdlog::level::warn);
  // No source in this test sets the console threshold, which leaves trace, the lowest level.
  EXPECT_EQ(log.consoleThreshold, spdlog::level::trace);
  ASSERT_EQ(log.levels.size(), 1u);
  EXPECT_EQ(log.levels[0], std::make_pair(std::string("com.zov.sondex"), spdlog::level::debug));
  try {
    logSettingsFrom(load({{"LOGGING_THRESHOLD_FILE", "LOUD"}}));
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("'LOUD'"), std::string::npos) << e.what();
    // For a value from the environment the message gives the variable's name as the origin.
    EXPECT_NE(std::string(e.what()).find("LOGGING_THRESHOLD_FILE"), std::string::npos);
  }
}

TEST(SettingsParsingTest, DataSizes) {
  struct Case {
    std::string text;
    // Absent when the text must be refused.
    std::optional<std::uint64_t> bytes;
  };
  // Units are powers of 1024 in either letter case, and a bare number means bytes. A unit alone, a
  // fraction, a sign, an unknown unit and a number beyond 64 bits are refused.
  const Case cases[] = {{"50MB", 52428800},
                        {"50mb", 52428800},
                        {"1024", 1024},
                        {"3B", 3},
                        {"2KB", 2048},
                        {"1GB", 1073741824},
                        {"1TB", 1099511627776ULL},
                        {"MB", std::nullopt},
                        {"1.5MB", std::nullopt},
                        {"-1MB", std::nullopt},
                        {"5PB", std::nullopt},
                        {"99999999999999999999", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parseDataSize(c.text), c.bytes) << c.text;
}

TEST(SettingsParsingTest, PropertiesSyntax) {
  // '=', ':' or a blank ends the key; blanks before a value go, those after it stay. A backslash
  // at the line end joins the next line without its indent, so "a", "b" and "c" give "abc". The
  // byte E9 is read as Latin-1 and comes out as the UTF-8 pair C3 A9.
  auto entries = parseProperties(
      "# comment\n! also\n  key1 = value one  \nkey2:v2\nkey3 v3\nlong = a\\\n    b\\\n c\n"
      "esc\\ key=\\u7f51\\t\\\\\nlatin=\xE9\r\nempty\n");
  std::vector<std::pair<std::string, std::string>> expected{
      {"key1", "value one  "}, {"key2", "v2"},        {"key3", "v3"}, {"long", "abc"},
      {"esc key", "网\t\\"},   {"latin", "\xC3\xA9"}, {"empty", ""}};
  EXPECT_EQ(entries, expected);
  EXPECT_THROW(parseProperties("a=\\u12"), SettingsError);
}

}  // namespace
}  // namespace sondex::client::configuration
