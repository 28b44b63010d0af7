#include "client/scheduler/task_scheduler.hpp"

#include <stdexcept>
#include <utility>

#include "client/util/thread_name.hpp"

namespace sondex::client::scheduler {

TaskScheduler::TaskScheduler(util::SteadyClock& clock, std::string threadName) : clock_(clock) {
  thread_ = std::thread([this, name = std::move(threadName)] { loop(name); });
}

TaskScheduler::~TaskScheduler() { cancel(); }

void TaskScheduler::scheduleAtFixedRate(Job job, Duration initialDelay, Duration period) {
  if (period <= Duration::zero()) throw std::invalid_argument("period must be positive");
  std::lock_guard lock(mutex_);
  if (cancelled_) return;
  tasks_.push_back(std::make_shared<const Task>(Task{std::move(job), period}));
  due_.push(Due{clock_.now() + initialDelay, nextSequence_++, tasks_.size() - 1});
  wake_.notify_all();
}

void TaskScheduler::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    wake_.notify_all();
  }
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TaskScheduler::loop(const std::string& threadName) {
  util::setCurrentThreadName(threadName);
  std::unique_lock lock(mutex_);
  while (!cancelled_) {
    if (due_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const Due next = due_.top();
    if (clock_.now() < next.at) {
      clock_.waitUntil(wake_, lock, next.at);
      continue;
    }
    due_.pop();
    std::shared_ptr<const Task> task = tasks_[next.task];
    lock.unlock();
    runGuarded(task->job);
    lock.lock();
    // The next run time follows from the due time, not from when the run ended: fixed rate.
    due_.push(Due{next.at + task->period, nextSequence_++, next.task});
  }
}

void TaskScheduler::runGuarded(const Job& job) const {
  try {
    job();
  } catch (...) {
    log_.error(std::current_exception(), "Unexpected error occurred in scheduled task");
  }
}

}  // namespace sondex::client::scheduler
