#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "client/util/steady_clock.hpp"

namespace sondex::testing {

/// A steady clock that moves only when the test calls `advance`, waking every thread that waits
/// on it. `awaitSleeper` lets a test wait until a timer has nothing left to run at the current
/// time, so assertions never race the timer thread and no test sleeps.
class ManualSteadyClock final : public client::util::SteadyClock {
 public:
  TimePoint now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  void waitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                 TimePoint deadline) override {
    std::uint64_t id = 0;
    {
      std::lock_guard guard(mutex_);
      id = nextId_++;
      sleepers_.push_back(Sleeper{id, &wake, lock.mutex(), deadline});
      changed_.notify_all();
      if (now_ >= deadline) {
        remove(id);
        return;
      }
    }
    // An `advance` after the check above must take `lock`'s mutex to notify, so it cannot slip
    // in before this wait starts.
    wake.wait(lock);
    std::lock_guard guard(mutex_);
    remove(id);
    changed_.notify_all();
  }

  void advance(Duration by) {
    std::vector<Sleeper> sleepers;
    {
      std::lock_guard lock(mutex_);
      now_ += by;
      sleepers = sleepers_;
    }
    for (const Sleeper& s : sleepers) {
      std::lock_guard lock(*s.mutex);
      s.wake->notify_all();
    }
  }

  /// True once some thread waits for a time later than now; false after `limit` of real time.
  bool awaitSleeper(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return awaitSleeperWhere([&](TimePoint deadline) { return deadline > now_; }, limit);
  }

  /// True once some thread waits for exactly `deadline`, such as a timer whose next task falls
  /// due then; false after `limit` of real time.
  bool awaitSleeperUntil(TimePoint deadline,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return awaitSleeperWhere([&](TimePoint d) { return d == deadline; }, limit);
  }

 private:
  template <typename Predicate>
  bool awaitSleeperWhere(Predicate deadlineFits, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      return std::any_of(sleepers_.begin(), sleepers_.end(),
                         [&](const Sleeper& s) { return deadlineFits(s.deadline); });
    });
  }

  struct Sleeper {
    std::uint64_t id;
    std::condition_variable* wake;
    std::mutex* mutex;
    TimePoint deadline;
  };

  void remove(std::uint64_t id) {
    std::erase_if(sleepers_, [id](const Sleeper& s) { return s.id == id; });
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;  // signalled when sleepers_ changes
  TimePoint now_{};                  // guarded by mutex_
  std::vector<Sleeper> sleepers_;    // guarded by mutex_
  std::uint64_t nextId_ = 0;         // guarded by mutex_
};

}  // namespace sondex::testing
