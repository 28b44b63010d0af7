#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace sondex::testing {

/// std::latch on a mutex and a condition variable. libstdc++ 12's std::latch waits through its
/// atomic wait, which on targets without a futex (MinGW) checks the value outside the lock it
/// then sleeps under: a count-down in between is never seen, and the waiter hangs.
class CountDownLatch {
 public:
  explicit CountDownLatch(std::ptrdiff_t count) : count_(count) {}

  void countDown() {
    std::lock_guard lock(mutex_);
    if (--count_ <= 0) zero_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    zero_.wait(lock, [this] { return count_ <= 0; });
  }
  void arriveAndWait() {
    countDown();
    wait();
  }

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  std::ptrdiff_t count_;  // guarded by mutex_
};

}  // namespace sondex::testing
