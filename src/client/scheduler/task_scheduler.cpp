#include "client/scheduler/task_scheduler.hpp"

#include <exception>
#include <stdexcept>
#include <utility>

namespace sondex::client::scheduler {

TaskScheduler::TaskScheduler(util::SteadyClock& clock, std::string threadName)
    : executor_(std::move(threadName), clock) {}

TaskScheduler::~TaskScheduler() { cancel(); }

void TaskScheduler::scheduleAtFixedRate(Job job, Duration initialDelay, Duration period) {
  if (period <= Duration::zero()) throw std::invalid_argument("period must be positive");
  // The job's own failures are caught here, so the executor keeps it on its schedule.
  executor_.scheduleAtFixedRate([this, job = std::move(job)] { runGuarded(job); }, initialDelay,
                                period);
}

void TaskScheduler::shutdown() { executor_.shutdown(); }

void TaskScheduler::cancel() {
  // Shutdown comes first, so that the wait is for an executor that takes no further runs.
  executor_.shutdown();
  executor_.awaitTermination();
}

void TaskScheduler::runGuarded(const Job& job) const {
  try {
    job();
  } catch (...) {
    log_.error(std::current_exception(), "Unexpected error occurred in scheduled task");
  }
}

}  // namespace sondex::client::scheduler
