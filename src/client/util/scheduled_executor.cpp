#include "client/util/scheduled_executor.hpp"

#include <algorithm>
#include <exception>

#include "client/util/log/logger.hpp"
#include "client/util/thread_name.hpp"

namespace sondex::client::util {
namespace {

constexpr auto log = namedLogger<"com.zov.sondex.client.util.ScheduledExecutor">;

}  // namespace

ScheduledExecutor::ScheduledExecutor(std::string name, SteadyClock& clock)
    : name_(std::move(name)), clock_(clock) {
  // The thread starts in the constructor's body, when the mutex, queue and flags that run uses are
  // already initialised.
  thread_ = std::thread([this] {
    setCurrentThreadName(name_);
    run();
  });
}

ScheduledExecutor::~ScheduledExecutor() {
  shutdown();
  awaitTermination();
}

void ScheduledExecutor::awaitTermination() {
  std::lock_guard lock(joinMutex_);
  // joinable turns false after the first join, so repeated calls return at once. The thread check
  // keeps a task from joining its own thread.
  if (thread_.joinable() && !inExecutorThread()) thread_.join();
}

ScheduledExecutor::Handle ScheduledExecutor::schedule(std::function<void()> body,
                                                      Clock::duration delay) {
  return add(std::move(body), delay, Clock::duration::zero());
}

ScheduledExecutor::Handle ScheduledExecutor::scheduleAtFixedRate(std::function<void()> body,
                                                                 Clock::duration initialDelay,
                                                                 Clock::duration period) {
  // A period of zero marks a one-shot task, so zero or less is raised to one clock tick.
  return add(std::move(body), initialDelay, std::max(period, Clock::duration(1)));
}

ScheduledExecutor::Handle ScheduledExecutor::add(std::function<void()> body, Clock::duration delay,
                                                 Clock::duration period) {
  auto task = std::make_shared<Task>();
  task->body_ = std::move(body);
  task->period_ = period;
  {
    std::lock_guard lock(mutex_);
    if (shutdown_) return nullptr;
    // A negative delay counts as due now; the sequence number keeps tasks with equal due times in
    // the order they were added.
    queue_.push_back({clock_.now() + std::max(delay, Clock::duration::zero()), nextSeq_++, task});
    std::push_heap(queue_.begin(), queue_.end(), std::greater<>{});
  }
  wake_.notify_one();
  return task;
}

void ScheduledExecutor::shutdown() {
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
    queue_.clear();
  }
  wake_.notify_all();
}

bool ScheduledExecutor::isShutdown() const {
  std::lock_guard lock(mutex_);
  return shutdown_;
}

bool ScheduledExecutor::idle() const {
  std::lock_guard lock(mutex_);
  return queue_.empty() && !running_;
}

void ScheduledExecutor::run() {
  std::unique_lock lock(mutex_);
  while (!shutdown_) {
    if (queue_.empty()) {
      wake_.wait(lock);
      continue;
    }
    Clock::time_point due = queue_.front().due;  // a copy: the queue may grow while waiting
    if (clock_.now() < due) {
      clock_.waitUntil(wake_, lock, due);
      continue;
    }
    std::pop_heap(queue_.begin(), queue_.end(), std::greater<>{});
    Entry entry = std::move(queue_.back());
    queue_.pop_back();
    if (entry.task->isCancelled()) continue;
    running_ = true;
    lock.unlock();
    bool failed = false;
    try {
      entry.task->body_();
    } catch (...) {
      failed = true;
      log().warn(std::current_exception(), "Task of {} ended with an error", name_);
    }
    lock.lock();
    running_ = false;
    // A periodic task goes on at its next slot unless it failed, was cancelled or the executor
    // was shut down while it ran.
    if (entry.task->period_ != Clock::duration::zero() && !failed && !shutdown_ &&
        !entry.task->isCancelled()) {
      entry.due += entry.task->period_;
      entry.seq = nextSeq_++;
      queue_.push_back(std::move(entry));
      std::push_heap(queue_.begin(), queue_.end(), std::greater<>{});
    }
  }
}

}  // namespace sondex::client::util
