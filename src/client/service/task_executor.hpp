#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace sondex::client::service {

/// A wait on a task that failed. Its message repeats the task's failure, which it carries as
/// its nested cause, so the printed description names the wait first and the failure after it.
class ExecutionError : public std::runtime_error, public std::nested_exception {
 public:
  explicit ExecutionError(const std::string& message) : std::runtime_error(message) {}
};

/// Submission after the executor was closed.
class RejectedExecutionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The result of a submitted task; `get` blocks until the task has ended.
template <class T>
class TaskHandle {
 public:
  explicit TaskHandle(std::future<T> future) : future_(std::move(future)) {}

  /// The task's value; throws ExecutionError (with the task's failure nested) when it failed.
  T get();

 private:
  std::future<T> future_;
};

/// Starts every submitted task at once on a new thread of its own: no pool, no queue, no
/// limit. `close` refuses further tasks and waits until every started task has ended.
/// Thread-safe. The threads are joined (by a later `submit` or by `close`), never detached:
/// MinGW's winpthreads can recycle a detached thread's bookkeeping while that thread is still
/// ending, so that a new thread shares its thread-local storage (a task's result then goes
/// astray and its waiter hangs).
class TaskExecutor {
 public:
  TaskExecutor() = default;
  TaskExecutor(const TaskExecutor&) = delete;
  TaskExecutor& operator=(const TaskExecutor&) = delete;
  ~TaskExecutor() { close(); }

  template <class F>
  auto submit(F task) -> TaskHandle<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    std::packaged_task<T()> packaged(std::move(task));
    auto future = packaged.get_future();
    std::vector<std::thread> ended;
    {
      std::lock_guard lock(mutex_);
      if (closed_) throw RejectedExecutionError("Task executor has been shut down");
      auto slot = running_.try_emplace(nextId_++).first;
      try {
        // The new thread's `finished` waits for this lock, so it finds its thread in the slot.
        slot->second =
            std::thread([this, id = slot->first, packaged = std::move(packaged)]() mutable {
              packaged();
              finished(id);
            });
      } catch (...) {
        running_.erase(slot);
        throw;
      }
      ended.swap(ended_);
    }
    for (auto& thread : ended) thread.join();
    return TaskHandle<T>(std::move(future));
  }

  /// Refuses new tasks and returns when every started task has ended.
  void close();

 private:
  void finished(std::uint64_t id);

  std::mutex mutex_;
  std::condition_variable idle_;
  bool closed_ = false;                                     // guarded by mutex_
  std::uint64_t nextId_ = 0;                                // guarded by mutex_
  std::unordered_map<std::uint64_t, std::thread> running_;  // guarded by mutex_
  std::vector<std::thread> ended_;  // guarded by mutex_; to join, their tasks are done
};

std::string describeForWait(const std::exception_ptr& failure);

template <class T>
T TaskHandle<T>::get() {
  try {
    return future_.get();
  } catch (...) {
    // The error nests the exception being handled: the task's failure.
    throw ExecutionError(describeForWait(std::current_exception()));
  }
}

}  // namespace sondex::client::service
