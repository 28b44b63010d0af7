#include "client/scheduler/sondexion_scheduler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/captured_log.hpp"
#include "fakes/manual_steady_clock.hpp"

namespace sondex::client::scheduler {
namespace {

using testing::CapturedLog;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ManualSteadyClock;

enum class Outcome { kReported, kNotReported, kSendFails };

/// The scheduler's collaborators as one scripted fake: the period and the clock reading of the
/// next tick are set by the test; a report answers as scripted.
class FakeAgent {
 public:
  std::int64_t now = 0;

  void setPeriod(std::int32_t period) {
    auto config = std::make_shared<Config>();
    config->setPeriod(period);
    std::lock_guard lock(mutex_);
    config_ = config;
  }
  /// The next report answers with `outcome`; later ones report.
  void script(Outcome outcome) {
    std::lock_guard lock(mutex_);
    next_ = outcome;
  }
  int rounds() const { return rounds_; }
  int configRequests() const { return configRequests_; }

  SondexionScheduler::Collaborators collaborators() {
    return {[this] {
              std::lock_guard lock(mutex_);
              return config_;
            },
            [this] {
              ++rounds_;
              return vo::SondexResult();
            },
            [this](vo::SondexResult) { return report(); }, [this] { ++configRequests_; }};
  }

 private:
  bool report() {
    Outcome outcome = Outcome::kReported;
    {
      std::lock_guard lock(mutex_);
      outcome = next_.value_or(Outcome::kReported);
      next_.reset();
    }
    if (outcome == Outcome::kSendFails) throw std::runtime_error("Broken pipe");
    return outcome == Outcome::kReported;
  }

  std::mutex mutex_;
  std::shared_ptr<const Config> config_ = std::make_shared<Config>();  // guarded by mutex_
  std::optional<Outcome> next_;                                        // guarded by mutex_
  std::atomic<int> rounds_{0};
  std::atomic<int> configRequests_{0};
};

TEST(SondexionSchedulerTest, RunsRoundOnlyWhenMoreThanPeriodHasPassedSinceStamp) {
  struct Tick {
    std::int64_t now;
    std::int32_t period;
    Outcome outcome;
  };
  struct Case {
    const char* name;
    std::vector<Tick> ticks;
    std::vector<bool> roundRan;
  };
  constexpr auto R = Outcome::kReported;
  constexpr auto N = Outcome::kNotReported;
  constexpr auto F = Outcome::kSendFails;
  const Case cases[] = {
      {"first tick runs: the stamp starts at 0", {{1'700'000'000, 600, R}}, {true}},
      {"a difference equal to period is not enough; stamp is tick time - 2",
       {{1000, 600, R}, {1598, 600, R}, {1599, 600, R}},
       {true, false, true}},
      {"period 600 with 10 s ticks: 12:10:00 runs, 12:09:50 does not",
       {{1000, 600, R}, {1590, 600, R}, {1600, 600, R}},
       {true, false, true}},
      {"period 11: every tick", {{1000, 11, R}, {1010, 11, R}, {1020, 11, R}}, {true, true, true}},
      {"period 12: every second tick",
       {{1000, 12, R}, {1010, 12, R}, {1020, 12, R}, {1030, 12, R}},
       {true, false, true, false}},
      {"a round not reported keeps the stamp",
       {{1000, 600, N}, {1010, 600, R}, {1020, 600, R}},
       {true, true, false}},
      {"a failed send keeps the stamp", {{1000, 600, F}, {1010, 600, R}}, {true, true}},
      {"period is read anew on every tick", {{1000, 600, R}, {1010, 5, R}}, {true, true}},
      {"clock set back: nothing until the stamp is passed by more than period again",
       {{1000, 600, R}, {400, 600, R}, {1598, 600, R}, {1599, 600, R}},
       {true, false, false, true}},
      {"period not below the current time: no round", {{600, 600, R}}, {false}},
      {"times past 32 bits",
       {{4'000'000'000, 600, R}, {4'000'000'598, 600, R}, {4'000'000'599, 600, R}},
       {true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAgent agent;
    SondexionScheduler scheduler(agent.collaborators(), [&] { return agent.now; });
    std::vector<bool> ran;
    for (const Tick& tick : c.ticks) {
      agent.now = tick.now;
      agent.setPeriod(tick.period);
      agent.script(tick.outcome);
      const int before = agent.rounds();
      if (tick.outcome == Outcome::kSendFails && c.roundRan[ran.size()]) {
        EXPECT_THROW(scheduler.sondexAndReport(), std::runtime_error);
      } else {
        scheduler.sondexAndReport();
      }
      ran.push_back(agent.rounds() > before);
    }
    EXPECT_EQ(ran, c.roundRan);
  }
}

TEST(SondexionSchedulerTest, LogsStartAndOutcomeOfEachRound) {
  struct Case {
    Outcome outcome;
    std::vector<std::string> lines;
  };
  const std::string start =
      "info|com.zov.sondex.client.scheduler.SondexionScheduler|开始执行网络检测并上报...";
  const Case cases[] = {
      {Outcome::kReported,
       {start, "info|com.zov.sondex.client.scheduler.SondexionScheduler|网络检测并上报执行完毕"}},
      {Outcome::kNotReported,
       {start, "error|com.zov.sondex.client.scheduler.SondexionScheduler|网络检测并上报执行失败"}},
      {Outcome::kSendFails, {start}},
  };
  for (const Case& c : cases) {
    CapturedLog log;
    FakeAgent agent;
    agent.now = 1000;
    agent.script(c.outcome);
    SondexionScheduler scheduler(agent.collaborators(), [&] { return agent.now; });
    try {
      scheduler.sondexAndReport();
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(log.lines(), c.lines);
  }
  CapturedLog quiet;
  FakeAgent agent;
  agent.now = 100;  // within the default period of the stamp 0
  SondexionScheduler scheduler(agent.collaborators(), [&] { return agent.now; });
  scheduler.sondexAndReport();
  EXPECT_TRUE(quiet.lines().empty());
}

TEST(SondexionSchedulerTest, FetchConfigLogsThenAsksForConfiguration) {
  CapturedLog log;
  FakeAgent agent;
  SondexionScheduler scheduler(agent.collaborators(), [&] { return agent.now; });
  scheduler.fetchConfig();
  EXPECT_EQ(agent.configRequests(), 1);
  EXPECT_THAT(log.lines(), ElementsAre("info|com.zov.sondex.client.scheduler.SondexionScheduler|"
                                       "请求重新加载最新配置..."));
}

TEST(SondexionSchedulerTest, JobsRunOnTimerAndFailedSendStaysOnSchedule) {
  CapturedLog log;
  ManualSteadyClock clock;
  const auto start = clock.now();
  FakeAgent agent;
  agent.script(Outcome::kSendFails);
  SondexionScheduler scheduler(agent.collaborators(), [&] {
    return 1'700'000'000 +
           std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start).count();
  });
  TaskScheduler timer(clock);
  scheduleSondexionJobs(scheduler, timer);

  for (int second = 10; second <= 3600; second += 10) {
    ASSERT_TRUE(clock.awaitSleeper());
    clock.advance(std::chrono::seconds(10));
  }
  ASSERT_TRUE(clock.awaitSleeper());
  // Rounds at 10 (send fails), 20 (reported, stamp 18), then 620, 1220, ... 3020.
  EXPECT_EQ(agent.rounds(), 7);
  EXPECT_EQ(agent.configRequests(), 1);
  auto failures = log.matching("Unexpected error occurred in scheduled task");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_THAT(failures[0], HasSubstr("std::runtime_error: Broken pipe"));
  EXPECT_EQ(log.matching("网络检测并上报执行完毕").size(), 6u);
  EXPECT_TRUE(log.matching("网络检测并上报执行失败").empty());
}

}  // namespace
}  // namespace sondex::client::scheduler
