#include "client/service/task_executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "client/util/exceptions.hpp"
#include "fakes/count_down_latch.hpp"

namespace sondex::client::service {
namespace {

TEST(TaskExecutorTest, EveryTaskStartsAtOnce) {
  TaskExecutor executor;
  constexpr int kTasks = 64;
  sondex::testing::CountDownLatch allRunning(kTasks);
  std::vector<TaskHandle<int>> handles;
  for (int i = 0; i < kTasks; ++i) {
    // Each task waits for all the others: this only finishes if none waits for a free worker.
    handles.push_back(executor.submit([&allRunning, i] {
      allRunning.arriveAndWait();
      return i;
    }));
  }
  for (int i = 0; i < kTasks; ++i) EXPECT_EQ(handles[i].get(), i);
}

TEST(TaskExecutorTest, FailedWaitNamesTheWaitThenTheCause) {
  TaskExecutor executor;
  auto handle = executor.submit([]() -> int { throw std::runtime_error("boom"); });
  try {
    handle.get();
    FAIL();
  } catch (const ExecutionError& e) {
    // The wrapper's own message repeats the cause's type and text, so boom appears in the first
    // line and again in the cause block.
    EXPECT_EQ(util::Exceptions::extract(e),
              "sondex::client::service::ExecutionError: std::runtime_error: boom\r\n"
              "Caused by: std::runtime_error: boom\r\n");
  }
}

TEST(TaskExecutorTest, CloseWaitsForRunningTasksAndRefusesNewOnes) {
  TaskExecutor executor;
  std::atomic<bool> ended{false};
  sondex::testing::CountDownLatch started(1);
  executor.submit([&] {
    started.countDown();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ended = true;
  });
  started.wait();
  executor.close();
  EXPECT_TRUE(ended);
  EXPECT_THROW(executor.submit([] {}), RejectedExecutionError);
}

}  // namespace
}  // namespace sondex::client::service
