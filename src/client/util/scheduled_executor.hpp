#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/util/steady_clock.hpp"

namespace sondex::client::util {

/// One thread that runs delayed and fixed-rate tasks one at a time, in due order, timed on the
/// given clock. Any thread may schedule, cancel or shut down; tasks run only on the executor's
/// own thread.
class ScheduledExecutor {
 public:
  using Clock = std::chrono::steady_clock;

  /// A scheduled task; cancelling stops its future runs without waiting for a run under way.
  class Task {
   public:
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

   private:
    friend class ScheduledExecutor;
    std::function<void()> body_;
    Clock::duration period_{};  // zero: runs once
    std::atomic<bool> cancelled_{false};
  };
  using Handle = std::shared_ptr<Task>;

  explicit ScheduledExecutor(std::string name, SteadyClock& clock = SteadyClock::system());
  /// Shuts down and waits for a run under way to end; never from one of its own tasks.
  ~ScheduledExecutor();
  ScheduledExecutor(const ScheduledExecutor&) = delete;
  ScheduledExecutor& operator=(const ScheduledExecutor&) = delete;

  /// Runs `body` once after `delay`. After shutdown nothing is scheduled and the handle is null.
  Handle schedule(std::function<void()> body, Clock::duration delay);
  /// Runs `body` after `initialDelay`, then at `initialDelay` + k × `period`; a late run is
  /// followed at once by the runs that fell due meanwhile. A run that throws ends the task.
  Handle scheduleAtFixedRate(std::function<void()> body, Clock::duration initialDelay,
                             Clock::duration period);
  void execute(std::function<void()> body) { schedule(std::move(body), Clock::duration::zero()); }

  /// Takes no new task and drops the waiting ones; does not wait for a run under way.
  void shutdown();
  bool isShutdown() const;
  /// True when no task is queued (a cancelled one counts until its due time) and none runs: a
  /// snapshot, for tests that must show that nothing more will run.
  bool idle() const;
  /// After shutdown: waits until the run under way has ended (not from a task).
  void awaitTermination();
  /// True on the executor's own thread.
  bool inExecutorThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  struct Entry {
    Clock::time_point due;
    std::uint64_t seq;
    Handle task;
    bool operator>(const Entry& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };

  Handle add(std::function<void()> body, Clock::duration delay, Clock::duration period);
  void run();

  std::string name_;
  SteadyClock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Entry> queue_;   // a min-heap on (due, seq); guarded by mutex_
  std::uint64_t nextSeq_ = 0;  // guarded by mutex_
  bool shutdown_ = false;      // guarded by mutex_
  bool running_ = false;       // a task's body runs; guarded by mutex_
  std::mutex joinMutex_;
  std::thread thread_;  // joined under joinMutex_
};

}  // namespace sondex::client::util
