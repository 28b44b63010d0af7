#include "client/util/log/log_setup.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "client/util/log/log_format.hpp"
#include "client/util/log/logger.hpp"

namespace sondex::client::util {
namespace {

namespace fs = std::filesystem;
using spdlog::level::level_enum;

// A pattern whose "\n" stands for the end of a log line, whatever the platform writes there.
std::regex logLines(std::string pattern) {
  if (kLogLineEnd != "\n") {
    for (std::size_t at = 0; (at = pattern.find("\\n", at)) != std::string::npos; at += 4) {
      pattern.replace(at, 2, "\\r\\n");
    }
  }
  return std::regex(pattern);
}

TEST(LogLevelTest, ReadsLevelNamesInAnyCase) {
  struct Case {
    std::string_view text;
    level_enum level;
  };
  const Case cases[] = {
      {"TRACE", spdlog::level::trace}, {"debug", spdlog::level::debug},
      {"Info", spdlog::level::info},   {"wArN", spdlog::level::warn},
      {"ERROR", spdlog::level::err},   {"fatal", spdlog::level::err},
      {"off", spdlog::level::off},
  };
  for (const auto& c : cases) EXPECT_EQ(parseLogLevel(c.text), c.level) << c.text;
  for (std::string_view bad : {"", "warning", "INFO ", "critical"}) {
    EXPECT_THROW(parseLogLevel(bad), std::invalid_argument) << bad;
  }
}

TEST(LogCharsetTest, OnlyUtf8IsTaken) {
  for (std::string_view name : {"utf-8", "UTF-8", "utf8", "Utf-8"}) {
    EXPECT_EQ(parseLogCharset(name), "UTF-8");
  }
  for (std::string_view name : {"GBK", "ISO-8859-1", "", "utf-16"}) {
    EXPECT_THROW(parseLogCharset(name), std::invalid_argument) << name;
  }
}

class LogSetupTest : public ::testing::Test {
 protected:
  LogSetupTest() {
    dir_ = fs::temp_directory_path() / ("sondex-setup-" + std::to_string(std::random_device()()));
    settings_.fileName = (dir_ / "logs" / "zov-sondex.log").string();
    outputs_.console = std::make_shared<spdlog::sinks::ostream_sink_mt>(console_);
    outputs_.colour = false;
  }
  ~LogSetupTest() override {
    shutDownLogging();
    setLogLevel(kLogger, spdlog::level::info);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string fileText() const {
    std::ifstream in(settings_.fileName, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }

  static constexpr const char* kLogger = "com.zov.sondex.client.LogSetupTest";
  fs::path dir_;
  std::ostringstream console_;
  std::ostringstream second_;
  LogSettings settings_;
  LogOutputs outputs_;
};

TEST_F(LogSetupTest, ALoweredLoggerLevelReachesTheConsoleButNotTheFile) {
  settings_.levels = {{kLogger, spdlog::level::debug}};
  setUpLogging(settings_, outputs_);
  Logger log(std::string(kLogger) + ".Probe");
  log.debug("调试 {}", 1);
  log.info("信息 {}", 2);
  log.warn("警告 {}", 3);

  std::regex consoleLayout = logLines(
      R"((\S+ DEBUG \d+ --- \[           main\] c\.zov\.sondex\.client\.LogSetupTest\.Probe {2} : 调试 1\n))"
      R"((\S+  INFO \d+ --- \[           main\] c\.zov\.sondex\.client\.LogSetupTest\.Probe {2} : 信息 2\n))"
      R"((\S+  WARN .* : 警告 3\n))");
  EXPECT_TRUE(std::regex_match(console_.str(), consoleLayout)) << console_.str();
  std::regex fileLayout = logLines(
      R"((\S+  INFO \d+ --- \[main\] c\.zov\.sondex\.client\.LogSetupTest\.Probe {2} : 信息 2\n))"
      R"((\S+  WARN .* : 警告 3\n))");
  EXPECT_TRUE(std::regex_match(fileText(), fileLayout)) << fileText();

  shutDownLogging();
  log.warn("after");
  EXPECT_EQ(console_.str().find("after"), std::string::npos);
}

TEST_F(LogSetupTest, ThresholdsFilterEachDestination) {
  settings_.fileThreshold = spdlog::level::warn;
  settings_.consoleThreshold = spdlog::level::err;
  setUpLogging(settings_, outputs_);
  Logger log(std::string(kLogger) + ".Thresholds");
  log.info("i");
  log.warn("w");
  log.error("e");
  EXPECT_TRUE(std::regex_match(console_.str(), logLines(R"(\S+ ERROR .* : e\n)")));
  EXPECT_TRUE(std::regex_match(fileText(), logLines(R"(\S+  WARN .* : w\n\S+ ERROR .* : e\n)")));
}

TEST_F(LogSetupTest, ASecondSetUpReplacesTheFirstAndKeepsOtherSinks) {
  std::ostringstream other;
  auto extra = std::make_shared<spdlog::sinks::ostream_sink_mt>(other);
  logSinks().add_sink(extra);
  setUpLogging(settings_, outputs_);
  outputs_.console = std::make_shared<spdlog::sinks::ostream_sink_mt>(second_);
  settings_.fileName.clear();  // console only
  setUpLogging(settings_, outputs_);
  Logger(std::string(kLogger) + ".Twice").info("once");
  logSinks().remove_sink(extra);

  EXPECT_EQ(console_.str(), "");
  EXPECT_NE(second_.str().find(" : once"), std::string::npos);
  EXPECT_NE(other.str().find("once"), std::string::npos);
  EXPECT_EQ(fileText(), "");
}

TEST_F(LogSetupTest, UnusableSettingsAreRefusedByNameAndChangeNothing) {
  setUpLogging(settings_, outputs_);
  struct Case {
    void (*spoil)(LogSettings&);
    std::string_view named;
  };
  const Case cases[] = {
      {[](LogSettings& s) { s.fileCharset = "GBK"; }, "logging.charset.file"},
      {[](LogSettings& s) { s.consoleCharset = "latin1"; }, "logging.charset.console"},
      {[](LogSettings& s) { s.maxFileSize = 0; }, "logging.rollingpolicy.max-file-size"},
      {[](LogSettings& s) { s.fileName = "/proc/zov-sondex.log"; }, "/proc/zov-sondex.log"},
  };
  for (const auto& c : cases) {
    LogSettings bad = settings_;
    c.spoil(bad);
    try {
      setUpLogging(bad, outputs_);
      ADD_FAILURE() << "accepted " << c.named;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
  Logger(std::string(kLogger) + ".Kept").info("still here");
  EXPECT_NE(fileText().find("still here"), std::string::npos);
}

}  // namespace
}  // namespace sondex::client::util
