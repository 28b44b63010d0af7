#include "client/util/scheduled_executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "fakes/await_condition.hpp"
#include "fakes/manual_steady_clock.hpp"

namespace sondex::client::util {
namespace {

using namespace std::chrono_literals;
using sondex::testing::ManualSteadyClock;

TEST(ScheduledExecutorTest, RunsInDueOrderAndSkipsCancelledTasks) {
  ManualSteadyClock clock;
  ScheduledExecutor executor("test", clock);
  std::mutex mutex;
  std::vector<int> order;
  std::promise<void> done;
  auto record = [&](int n) {
    std::lock_guard lock(mutex);
    order.push_back(n);
  };
  executor.schedule([&] { record(3); }, 30ms);
  auto cancelled = executor.schedule([&] { record(99); }, 10ms);
  executor.schedule([&] { record(2); }, 20ms);
  executor.execute([&] { record(1); });
  executor.schedule([&] { done.set_value(); }, 40ms);
  cancelled->cancel();
  clock.advance(40ms);
  done.get_future().wait();
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ScheduledExecutorTest, PeriodicTaskEndsWhenItThrowsOrIsCancelled) {
  ManualSteadyClock clock;
  ScheduledExecutor executor("test", clock);
  std::atomic<int> failing{0};
  std::atomic<int> counting{0};
  std::promise<void> third;
  executor.scheduleAtFixedRate(
      [&] {
        ++failing;
        throw std::runtime_error("boom");
      },
      0ms, 1ms);
  auto handle = executor.scheduleAtFixedRate(
      [&] {
        if (++counting == 3) third.set_value();
      },
      0ms, 1ms);
  auto thirdRun = third.get_future();
  while (thirdRun.wait_for(0ms) != std::future_status::ready) {
    ASSERT_TRUE(clock.awaitSleeper());
    clock.advance(1ms);
  }
  handle->cancel();
  int seen = counting.load();
  // Tasks run in due order: once this one has run, every run due before it has had its turn.
  std::promise<void> later;
  executor.schedule([&] { later.set_value(); }, 10ms);
  clock.advance(10ms);
  later.get_future().wait();
  EXPECT_EQ(failing.load(), 1);
  EXPECT_LE(counting.load(), seen + 1);  // at most a run that was under way when cancelled
}

TEST(ScheduledExecutorTest, IdleOnlyWithNothingQueuedAndNothingRunning) {
  ManualSteadyClock clock;
  ScheduledExecutor executor("test", clock);
  EXPECT_TRUE(executor.idle());
  std::promise<void> running;
  std::promise<void> release;
  executor.schedule(
      [&, released = release.get_future().share()] {
        running.set_value();
        released.wait();
      },
      10ms);
  executor.schedule([] {}, 20ms)->cancel();
  EXPECT_FALSE(executor.idle());
  clock.advance(10ms);
  running.get_future().wait();
  EXPECT_FALSE(executor.idle());  // the cancelled task still waits for its due time
  release.set_value();
  ASSERT_TRUE(clock.awaitSleeperUntil(clock.now() + 10ms));
  EXPECT_FALSE(executor.idle());
  clock.advance(10ms);
  EXPECT_TRUE(sondex::testing::awaitCondition([&] { return executor.idle(); }));
}

TEST(ScheduledExecutorTest, ShutdownDropsWaitingTasksAndRefusesNewOnes) {
  std::atomic<bool> ran{false};
  {
    ScheduledExecutor executor("test");
    executor.schedule([&] { ran = true; }, 10s);
    executor.shutdown();
    EXPECT_TRUE(executor.isShutdown());
    // Refusal shows as a null handle, so callers must check it before calling cancel().
    EXPECT_EQ(executor.schedule([&] { ran = true; }, 0ms), nullptr);
  }  // returns at once: nothing waits for the dropped task
  EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace sondex::client::util
