#include "client/util/log/log_format.hpp"

#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/details/os.h>
#include <spdlog/sinks/ostream_sink.h>

#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "client/util/log/logger.hpp"
#include "client/util/thread_name.hpp"
#include "client/util/time_util.hpp"

namespace sondex::client::util {
namespace {

using std::chrono::system_clock;
using Target = LogLineFormatter::Target;

const std::string kEnd(kLogLineEnd);

// 2025-03-01T00:00:00.123Z
const system_clock::time_point kAt =
    system_clock::from_time_t(1740787200) + std::chrono::milliseconds(123);

// Formats `msg` on a thread named `thread`, as spdlog would on the logging thread.
std::string formatOn(const std::string& thread, Target target, bool colour,
                     const spdlog::details::log_msg& msg) {
  std::string out;
  std::thread([&] {
    setCurrentThreadName(thread);
    LogLineFormatter formatter(target, colour);
    spdlog::memory_buf_t buf;
    formatter.format(msg, buf);
    out.assign(buf.data(), buf.size());
  }).join();
  return out;
}

spdlog::details::log_msg message(std::string_view logger, spdlog::level::level_enum level,
                                 std::string_view text) {
  return spdlog::details::log_msg(kAt, spdlog::source_loc{}, logger, level, text);
}

std::string localDateTime() { return formatLogDateTime(kAt, TimeUtil::localOffsetSeconds(kAt)); }
std::string pid() { return std::to_string(spdlog::details::os::pid()); }

TEST(LogFormatTest, LoggerNamesAreShortenedPackageByPackage) {
  struct Case {
    std::string_view name;
    std::string_view expected;
  };
  const Case cases[] = {
      {"com.zov.sondex.client.SondexClientApp", "com.zov.sondex.client.SondexClientApp"},
      {"com.zov.sondex.client.service.ConfigService", "c.z.sondex.client.service.ConfigService"},
      {"com.zov.sondex.client.websocket.WebSocketClientHandler",
       "c.z.s.c.w.WebSocketClientHandler"},
      {"com.zov.sondex.client.ip.query.IpQueryService", "c.z.s.client.ip.query.IpQueryService"},
      // exactly 39 stays; 40 cuts the first package only
      {"com.zov.sondex.client.util.TimeUtilXYZW", "com.zov.sondex.client.util.TimeUtilXYZW"},
      {"com.zov.sondex.client.util.TimeUtilXYZWV", "c.zov.sondex.client.util.TimeUtilXYZWV"},
      // the class name is never cut, so the result may stay longer than 39
      {"com.zov.AVeryLongClassNameThatKeepsGoingAndGoingOn",
       "c.z.AVeryLongClassNameThatKeepsGoingAndGoingOn"},
      {"NoPackagesAtAllButAVeryLongNameOfFortyFiveChars",
       "NoPackagesAtAllButAVeryLongNameOfFortyFiveChars"},
      {"com..zov.sondex.client.service.ConfigService", "c..z.s.client.service.ConfigService"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(abbreviateLoggerName(c.name), c.expected) << c.name;
  }
}

TEST(LogFormatTest, DateTimeHasMillisecondsAndOffsetWithZAtZero) {
  struct Case {
    int offset;
    std::string_view expected;
  };
  const Case cases[] = {
      {0, "2025-03-01T00:00:00.123Z"},           {28800, "2025-03-01T08:00:00.123+08:00"},
      {-18000, "2025-02-28T19:00:00.123-05:00"}, {-1800, "2025-02-28T23:30:00.123-00:30"},
      {20700, "2025-03-01T05:45:00.123+05:45"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatLogDateTime(kAt, c.offset), c.expected);
}

TEST(LogFormatTest, FileLineLayout) {
  std::string line = formatOn(
      "scheduling-1", Target::kFile, false,
      message("com.zov.sondex.client.service.ConfigService", spdlog::level::info, "配置已更新"));
  EXPECT_TRUE(
      std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})"
                                        R"((Z|[+-]\d\d:\d\d))"
                                        R"(  INFO \d+ --- \[scheduling-1\] )"
                                        R"(c\.z\.sondex\.client\.service\.ConfigService  : )"
                                        "配置已更新" +
                                        kEnd)))
      << line;
  EXPECT_EQ(line, localDateTime() + "  INFO " + pid() +
                      " --- [scheduling-1] c.z.sondex.client.service.ConfigService  : 配置已更新" +
                      kEnd);

  // The file keeps a long thread name whole; the logger field is 40 wide.
  std::string longThread =
      formatOn("a-rather-long-thread-name", Target::kFile, false,
               message("com.zov.sondex.client.SondexClientApp", spdlog::level::warn, "x"));
  EXPECT_EQ(longThread, localDateTime() + "  WARN " + pid() +
                            " --- [a-rather-long-thread-name] "
                            "com.zov.sondex.client.SondexClientApp    : x" +
                            kEnd);
}

TEST(LogFormatTest, ConsoleLineRightAlignsAndCutsTheThreadName) {
  std::regex layout(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))"
                    R"( (ERROR|DEBUG|TRACE| INFO| WARN) \d+ --- \[(.{15})\] (.{40}) : (.*))" +
                    kEnd);
  struct Case {
    std::string thread;
    spdlog::level::level_enum level;
    std::string_view levelText;
    std::string_view threadField;
  };
  const Case cases[] = {
      {"main", spdlog::level::info, " INFO", "           main"},
      {"scheduling-1", spdlog::level::err, "ERROR", "   scheduling-1"},
      {"a-rather-long-thread-name", spdlog::level::debug, "DEBUG", "ong-thread-name"},
      {"", spdlog::level::trace, "TRACE", "               "},
      {"exactly-fifteen", spdlog::level::critical, "ERROR", "exactly-fifteen"},
  };
  for (const auto& c : cases) {
    std::string line = formatOn(c.thread, Target::kConsole, false,
                                message("com.zov.sondex.client.SondexClientApp", c.level, "m"));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, layout)) << line;
    EXPECT_EQ(m[2].str(), c.levelText);
    EXPECT_EQ(m[3].str(), c.threadField);
    EXPECT_EQ(m[4].str(), "com.zov.sondex.client.SondexClientApp   ");
  }
}

TEST(LogFormatTest, LoggerLongerThanTheFieldKeepsItsLastForty) {
  std::string line = formatOn(
      "main", Target::kFile, false,
      message("com.zov.AVeryLongClassNameThatKeepsGoingAndGoingOn", spdlog::level::info, "m"));
  EXPECT_NE(line.find(" [main] eryLongClassNameThatKeepsGoingAndGoingOn : m" + kEnd),
            std::string::npos)
      << line;
}

TEST(LogFormatTest, ConsoleColoursOnlyWhenAskedAndNeverInTheFile) {
  auto msg = message("com.zov.sondex.client.SondexClientApp", spdlog::level::warn, "m");
  std::string painted = formatOn("main", Target::kConsole, true, msg);
  const std::string reset = "\x1b[0;39m";
  EXPECT_EQ(painted, "\x1b[2m" + localDateTime() + reset + " \x1b[33m WARN" + reset + " \x1b[35m" +
                         pid() + reset + " \x1b[2m---" + reset + " \x1b[2m[           main]" +
                         reset + " \x1b[36mcom.zov.sondex.client.SondexClientApp   " + reset +
                         " \x1b[2m:" + reset + " m" + kEnd);
  EXPECT_EQ(formatOn("main", Target::kFile, true, msg).find('\x1b'), std::string::npos);
  EXPECT_EQ(formatOn("main", Target::kConsole, false, msg).find('\x1b'), std::string::npos);
}

TEST(LogFormatTest, ErrorDescriptionFollowsAfterAnEmptyLine) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_formatter(std::make_unique<LogLineFormatter>(Target::kFile, false));
  logSinks().add_sink(sink);
  Logger log("com.zov.sondex.client.LogFormatTest");
  try {
    try {
      throw std::runtime_error("inner");
    } catch (...) {
      std::throw_with_nested(std::logic_error("outer"));
    }
  } catch (...) {
    log.error(std::current_exception(), "失败 {}", 1);
  }
  logSinks().remove_sink(sink);
  std::regex layout(R"(\S+ ERROR \d+ --- \[main\] com\.zov\.sondex\.client\.LogFormatTest {5} : )"
                    "失败 1" +
                    kEnd + kEnd + "std::logic_error: outer" + kEnd +
                    "Caused by: std::runtime_error: inner" + kEnd);
  EXPECT_TRUE(std::regex_match(out.str(), layout)) << out.str();
}

TEST(LogFormatTest, LineBreaksInsideAMessageEndLikeTheLine) {
  std::string line =
      formatOn("main", Target::kFile, false,
               message("com.zov.sondex.client.SondexClientApp", spdlog::level::info, "a\nb\r\nc"));
  EXPECT_NE(line.find(" : a" + kEnd + "b\r\nc" + kEnd), std::string::npos) << line;
  EXPECT_EQ(line.substr(line.size() - kEnd.size()), kEnd);
  EXPECT_EQ(withLogLineEnds("\nx\n\r\n"), kEnd + "x" + kEnd + "\r\n");
}

TEST(ThreadNameTest, FirstThreadIsMainAndOthersAreUnnamedUntilNamed) {
  EXPECT_EQ(currentThreadName(), "main");
  std::thread([] {
    EXPECT_EQ(currentThreadName(), "");
    setCurrentThreadName("scheduling-1");
    EXPECT_EQ(currentThreadName(), "scheduling-1");
  }).join();
  EXPECT_EQ(currentThreadName(), "main");
}

}  // namespace
}  // namespace sondex::client::util
