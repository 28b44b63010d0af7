#include "client/scheduler/task_scheduler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/util/platform/os_thread_name.hpp"
#include "client/util/thread_name.hpp"
#include "fakes/captured_log.hpp"
#include "fakes/manual_steady_clock.hpp"

namespace sondex::client::scheduler {
namespace {

using std::chrono::hours;
using std::chrono::seconds;
using testing::CapturedLog;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ManualSteadyClock;

/// Records which job ran at which clock reading, seconds after the start.
class RunLog {
 public:
  // Takes the start from the clock at construction, so a log built before any advance gives
  // readings that equal the total time advanced.
  explicit RunLog(ManualSteadyClock& clock) : clock_(clock), start_(clock.now()) {}
  // Called on the scheduler's thread. The reading is cut to whole seconds, so a job run ten
  // seconds after the start is stored as "tick@10".
  void record(const std::string& job) {
    std::lock_guard lock(mutex_);
    auto at = std::chrono::duration_cast<seconds>(clock_.now() - start_).count();
    runs_.push_back(job + "@" + std::to_string(at));
  }
  // Returns a copy made under the lock, so a test can inspect it while a job may still be
  // appending.
  std::vector<std::string> runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
  }

 private:
  ManualSteadyClock& clock_;
  ManualSteadyClock::TimePoint start_;
  mutable std::mutex mutex_;
  std::vector<std::string> runs_;  // guarded by mutex_
};

TEST(TaskSchedulerTest, RunsFirstAfterDelayThenAtFixedRateOnNamedThread) {
  ManualSteadyClock clock;
  RunLog log(clock);
  std::string threadName;
  std::string logThreadName;
  TaskScheduler scheduler(clock);
  scheduler.scheduleAtFixedRate(
      [&] {
        threadName = util::osThreadName();
        logThreadName = util::currentThreadName();
        log.record("tick");
      },
      seconds(10), seconds(10));

  ASSERT_TRUE(clock.awaitSleeper());
  clock.advance(seconds(9));
  ASSERT_TRUE(clock.awaitSleeper());
  EXPECT_TRUE(log.runs().empty());

  clock.advance(seconds(1));
  ASSERT_TRUE(clock.awaitSleeper());
  clock.advance(seconds(10));
  ASSERT_TRUE(clock.awaitSleeper());
  EXPECT_THAT(log.runs(), ElementsAre("tick@10", "tick@20"));
  EXPECT_EQ(threadName, "scheduling-1");
  EXPECT_EQ(logThreadName, "scheduling-1");
}

TEST(TaskSchedulerTest, RunsMissedDuringLongRunAreMadeUpInDueOrderWithoutOverlap) {
  ManualSteadyClock clock;
  RunLog log(clock);
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  // Needs no lock as long as runs of the "round" job do not overlap, because no other code touches
  // it.
  bool first = true;
  TaskScheduler scheduler(clock);
  // Wraps a job to detect overlap: fetch_add returns the count before adding, so anything but 0
  // means another job is still inside. The body is copied into the wrapper, while the counters are
  // shared by reference.
  auto guard = [&](auto body) {
    return [&, body] {
      if (running.fetch_add(1) != 0) overlapped = true;
      body();
      running.fetch_sub(1);
    };
  };
  // Recording comes before the advance, so the first run is logged at 10 and not at 45. Moving the
  // clock from within the job makes it look as if the job took 35 seconds.
  scheduler.scheduleAtFixedRate(guard([&] {
                                  log.record("round");
                                  if (first) clock.advance(seconds(35));  // a 35-second round
                                  first = false;
                                }),
                                seconds(10), seconds(10));
  // With an hour between runs, this job can appear only once in the time the test covers.
  scheduler.scheduleAtFixedRate(guard([&] { log.record("config"); }), seconds(15), hours(1));

  ASSERT_TRUE(clock.awaitSleeper());
  clock.advance(seconds(10));
  ASSERT_TRUE(clock.awaitSleeper());
  // Due at 15, 20, 30 and 40, all run at 45 one after another; the rate is kept: next at 50.
  EXPECT_THAT(log.runs(), ElementsAre("round@10", "config@45", "round@45", "round@45", "round@45"));
  // 45 + 5 = 50, the next multiple of ten. Had the rate been counted from the end of the late
  // runs, nothing would be due yet.
  clock.advance(seconds(5));
  ASSERT_TRUE(clock.awaitSleeper());
  EXPECT_EQ(log.runs().back(), "round@50");
  EXPECT_EQ(log.runs().size(), 6u);
  EXPECT_FALSE(overlapped);
}

TEST(TaskSchedulerTest, ThrowingJobIsLoggedAndStaysOnSchedule) {
  CapturedLog captured;
  ManualSteadyClock clock;
  std::atomic<int> runs{0};
  TaskScheduler scheduler(clock);
  scheduler.scheduleAtFixedRate(
      [&] {
        ++runs;
        throw std::runtime_error("send failed");
      },
      seconds(10), seconds(10));

  // Two advances make runs due at 10 and 20. The second run shows that the first exception did not
  // remove the job.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(clock.awaitSleeper());
    clock.advance(seconds(10));
  }
  ASSERT_TRUE(clock.awaitSleeper());
  EXPECT_EQ(runs, 2);
  auto lines = captured.matching("Unexpected error occurred in scheduled task");
  // Stops the test on a wrong count, since lines[0] is read next.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("error|com.zov.sondex.client.scheduler.TaskScheduler|"));
  EXPECT_THAT(lines[0], HasSubstr("std::runtime_error: send failed"));
}

/// A job at a 10 s rate whose first run blocks until `release()`; `start` returns once that run
/// has begun with a second run already due.
class BlockedFirstRun {
 public:
  bool start(ManualSteadyClock& clock, TaskScheduler& scheduler) {
    scheduler.scheduleAtFixedRate(
        [this, releaseFuture = release_.get_future().share()] {
          if (++runs == 1) {
            started_.set_value();
            releaseFuture.wait();
          }
        },
        seconds(10), seconds(10));
    if (!clock.awaitSleeper()) return false;
    clock.advance(seconds(25));  // two runs due: one starts, the other must never start
    started_.get_future().wait();
    return true;
  }
  void release() { release_.set_value(); }

  std::atomic<int> runs{0};

 private:
  std::promise<void> started_;
  std::promise<void> release_;
};

TEST(TaskSchedulerTest, CancelWaitsForRunningJobAndStopsFurtherRuns) {
  ManualSteadyClock clock;
  BlockedFirstRun job;  // outlives the scheduler that runs it
  TaskScheduler scheduler(clock);
  ASSERT_TRUE(job.start(clock, scheduler));

  auto cancelled = std::async(std::launch::async, [&] { scheduler.cancel(); });
  EXPECT_EQ(cancelled.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  job.release();
  cancelled.get();

  clock.advance(hours(1));
  EXPECT_EQ(job.runs, 1);
  scheduler.scheduleAtFixedRate([&] { ++job.runs; }, seconds(0), seconds(1));
  EXPECT_EQ(job.runs, 1);
}

TEST(TaskSchedulerTest, ShutdownStartsNoFurtherRunWithoutWaitingForTheRunningOne) {
  ManualSteadyClock clock;
  BlockedFirstRun job;  // outlives the scheduler that runs it
  TaskScheduler scheduler(clock);
  ASSERT_TRUE(job.start(clock, scheduler));

  scheduler.shutdown();  // returns while the run is still blocked
  job.release();
  scheduler.cancel();  // now waits for the run's end
  clock.advance(hours(1));
  EXPECT_EQ(job.runs, 1);
}

TEST(TaskSchedulerTest, CancelFromInsideJobDoesNotWaitForItself) {
  ManualSteadyClock clock;
  std::atomic<int> runs{0};
  TaskScheduler scheduler(clock);
  std::promise<void> done;
  scheduler.scheduleAtFixedRate(
      [&] {
        ++runs;
        scheduler.cancel();
        done.set_value();
      },
      seconds(0), seconds(1));
  // Returns only once the job has got past its own cancel call; if cancel waited for the running
  // job, the test would hang here.
  done.get_future().wait();
  // A second cancel, now from outside the job, must also return.
  scheduler.cancel();
  clock.advance(seconds(5));
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace sondex::client::scheduler
