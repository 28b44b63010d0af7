#include "client/util/log/rolling_file_sink.hpp"

#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "fakes/test_platform.hpp"

namespace sondex::client::util {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::system_clock;

// Dates in UTC, so the tests do not depend on the machine's zone.
class FakeClock final : public LogClock {
 public:
  system_clock::time_point at = system_clock::from_time_t(1740830400);  // 2025-03-01T12:00Z
  system_clock::time_point now() const override { return at; }
  LocalDate localDate(system_clock::time_point t) const override {
    return TimeUtil::toLocal(t, 0).date;
  }
};

using sondex::testing::TempDir;

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

std::string gunzip(const fs::path& file) {
  gzFile in = gzopen(file.string().c_str(), "rb");
  if (in == nullptr) return "<cannot open>";
  std::string out;
  char buf[4096];
  int n;
  while ((n = gzread(in, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  gzclose(in);
  return out;
}

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class RollingFileSinkTest : public ::testing::Test {
 protected:
  std::shared_ptr<RollingFileSink> open(std::uint64_t maxSize) {
    auto sink = std::make_shared<RollingFileSink>(log_, maxSize, clock_);
    // Lines end in "\n" whatever the platform's own end of line, so that sizes count the same.
    sink->set_formatter(
        std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, "\n"));
    return sink;
  }
  static void write(RollingFileSink& sink, const std::string& text) {
    sink.log(spdlog::details::log_msg("test", spdlog::level::info, text));
  }

  TempDir dir_;
  fs::path log_ = dir_.path() / "zov-sondex.log";
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
};

TEST_F(RollingFileSinkTest, RollsOnceTheFilePassesTheMaximumSize) {
  auto sink = open(100);
  const std::string line(29, 'a');  // 30 bytes with the line break
  for (int i = 0; i < 3; ++i) write(*sink, line);
  EXPECT_EQ(namesIn(dir_.path()), std::set<std::string>{"zov-sondex.log"});  // 90: not past
  write(*sink, line);                                                        // 120: past 100
  for (int i = 0; i < 4; ++i) write(*sink, std::string(29, 'b'));
  write(*sink, "rest");

  EXPECT_EQ(namesIn(dir_.path()),
            (std::set<std::string>{"zov-sondex.log", "zov-sondex.log.2025-03-01.0.gz",
                                   "zov-sondex.log.2025-03-01.1.gz"}));
  std::string a = line + "\n";
  std::string b = std::string(29, 'b') + "\n";
  EXPECT_EQ(gunzip(dir_.path() / "zov-sondex.log.2025-03-01.0.gz"), a + a + a + a);
  EXPECT_EQ(gunzip(dir_.path() / "zov-sondex.log.2025-03-01.1.gz"), b + b + b + b);
  EXPECT_EQ(readFile(log_), "rest\n");
}

TEST_F(RollingFileSinkTest, RollsWhenTheLocalDateChangesUnderTheOldDate) {
  auto sink = open(1 << 20);
  write(*sink, "first day");
  clock_->at += hours(11) + std::chrono::minutes(59);  // 23:59 the same day
  write(*sink, "still first day");
  clock_->at += hours(1);  // 2025-03-02
  write(*sink, "second day");
  clock_->at += hours(48);  // 2025-03-04, nothing written on the 3rd
  write(*sink, "fourth day");

  EXPECT_EQ(namesIn(dir_.path()),
            (std::set<std::string>{"zov-sondex.log", "zov-sondex.log.2025-03-01.0.gz",
                                   "zov-sondex.log.2025-03-02.0.gz"}));
  EXPECT_EQ(gunzip(dir_.path() / "zov-sondex.log.2025-03-01.0.gz"), "first day\nstill first day\n");
  EXPECT_EQ(gunzip(dir_.path() / "zov-sondex.log.2025-03-02.0.gz"), "second day\n");
  EXPECT_EQ(readFile(log_), "fourth day\n");
}

TEST_F(RollingFileSinkTest, CountsTheSizeLeftByAnEarlierRun) {
  writeFile(log_, std::string(89, 'o') + "\n");  // 90 bytes from before, written today
  fs::last_write_time(log_, std::chrono::file_clock::from_sys(clock_->at));

  auto sink = open(100);
  write(*sink, "new line");  // 99 bytes: not past
  EXPECT_EQ(namesIn(dir_.path()).size(), 1u);
  write(*sink, "more");  // past

  EXPECT_EQ(gunzip(dir_.path() / "zov-sondex.log.2025-03-01.0.gz"),
            std::string(89, 'o') + "\nnew line\nmore\n");
  EXPECT_EQ(readFile(log_), "");
}

TEST_F(RollingFileSinkTest, NumbersAfterTheHighestArchiveOfTheDate) {
  writeFile(dir_.path() / "zov-sondex.log.2025-03-01.0.gz", "");
  writeFile(dir_.path() / "zov-sondex.log.2025-03-01.4.gz", "");
  writeFile(dir_.path() / "zov-sondex.log.2025-03-01.x.gz", "");
  writeFile(dir_.path() / "other.log.2025-03-01.9.gz", "");
  auto sink = open(10);
  write(*sink, "0123456789");

  EXPECT_EQ(gunzip(dir_.path() / "zov-sondex.log.2025-03-01.5.gz"), "0123456789\n");
  EXPECT_EQ(namesIn(dir_.path()).size(), 6u);
}

TEST_F(RollingFileSinkTest, ALeftoverFileIsArchivedUnderTheDateItWasWritten) {
  writeFile(log_, "from an earlier run\n");
  auto written = system_clock::from_time_t(1740657600);  // 2025-02-27T12:00Z
  fs::last_write_time(log_, std::chrono::file_clock::from_sys(written));

  auto sink = open(1 << 20);
  write(*sink, "today");

  EXPECT_EQ(gunzip(dir_.path() / "zov-sondex.log.2025-02-27.0.gz"), "from an earlier run\n");
  EXPECT_EQ(readFile(log_), "today\n");
}

TEST_F(RollingFileSinkTest, KeepsSevenDaysOfArchivesAndDeletesOnlyWhenRolling) {
  std::set<std::string> before;
  for (int day = 20; day <= 28; ++day)
    before.insert("zov-sondex.log.2025-02-" + std::to_string(day) + ".0.gz");
  before.insert("zov-sondex.log.2025-02-21.1.gz");
  before.insert("zov-sondex.log.2025-03-01.0.gz");
  before.insert("zov-sondex.log.2025-13-01.0.gz");  // not a date: not ours to judge
  before.insert("other.log.2025-01-01.0.gz");
  before.insert("zov-sondex.log.2025-01-01.gz");
  for (const auto& name : before) writeFile(dir_.path() / name, "");
  clock_->at += hours(24);  // 2025-03-02

  auto sink = open(1 << 20);
  before.insert("zov-sondex.log");
  EXPECT_EQ(namesIn(dir_.path()), before);  // nothing deleted at start-up

  write(*sink, "a");
  clock_->at += hours(24);  // 2025-03-03: roll, then keep 2025-02-24 and later
  write(*sink, "b");

  std::set<std::string> after = before;
  for (const char* gone : {"20.0", "21.0", "21.1", "22.0", "23.0"}) {
    after.erase(std::string("zov-sondex.log.2025-02-") + gone + ".gz");
  }
  after.insert("zov-sondex.log.2025-03-02.0.gz");
  EXPECT_EQ(namesIn(dir_.path()), after);
}

TEST(GzipFileTest, RoundTripsLargeAndEmptyFiles) {
  TempDir dir;
  std::string big;
  std::mt19937 random(7);
  for (int i = 0; i < 300000; ++i) big += static_cast<char>('a' + random() % 26);
  for (const std::string& content : {big, std::string()}) {
    writeFile(dir.path() / "in", content);
    gzipFile(dir.path() / "in", dir.path() / "out.gz");
    EXPECT_EQ(gunzip(dir.path() / "out.gz"), content);
    EXPECT_FALSE(fs::exists(dir.path() / "out.gz.tmp"));
  }
  EXPECT_THROW(gzipFile(dir.path() / "missing", dir.path() / "x.gz"), std::runtime_error);
}

TEST(RollingFileSinkOpenTest, AFileThatCannotBeOpenedIsNamedInTheError) {
  TempDir dir;
  writeFile(dir.path() / "plain", "");
  try {
    RollingFileSink sink(dir.path() / "plain" / "zov-sondex.log", 100);
    FAIL() << "opened";
  } catch (const std::runtime_error& e) {
    const std::string named = (fs::path("plain") / "zov-sondex.log").string();
    EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace sondex::client::util
