#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>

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
/// Thread-safe.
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
    {
      std::lock_guard lock(mutex_);
      if (closed_) throw RejectedExecutionError("Task executor has been shut down");
      ++running_;
    }
    try {
      std::thread([this, packaged = std::move(packaged)]() mutable {
        packaged();
        finished();
      }).detach();
    } catch (...) {
      finished();
      throw;
    }
    return TaskHandle<T>(std::move(future));
  }

  /// Refuses new tasks and returns when every started task has ended.
  void close();

 private:
  void finished();

  std::mutex mutex_;
  std::condition_variable idle_;
  bool closed_ = false;  // guarded by mutex_
  int running_ = 0;      // guarded by mutex_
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
