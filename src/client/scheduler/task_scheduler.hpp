#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "client/util/log/logger.hpp"
#include "client/util/scheduled_executor.hpp"
#include "client/util/steady_clock.hpp"

namespace sondex::client::scheduler {

/// The application's timer: runs fixed-rate jobs, each with an initial delay, on one thread of
/// its own ("scheduling-1"), so that no two runs ever overlap. A run that falls due while the
/// thread is busy starts as soon as it is free; runs missed during a long run are made up one
/// after another, in order of their due times. A job that throws is logged and stays on its
/// schedule. Scheduling and cancelling are safe from any thread.
class TaskScheduler {
 public:
  using Job = std::function<void()>;
  using Duration = util::SteadyClock::Duration;

  static constexpr std::string_view kThreadName = "scheduling-1";
  static constexpr std::string_view kLoggerName = "com.zov.sondex.client.scheduler.TaskScheduler";

  explicit TaskScheduler(util::SteadyClock& clock = util::SteadyClock::system(),
                         std::string threadName = std::string(kThreadName));
  /// Cancels. Must not run on the timer thread itself (that is, not from inside a job).
  ~TaskScheduler();

  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;

  /// Runs `job` `initialDelay` from now and then at that time plus every whole multiple of
  /// `period` (which must be positive), however long each run takes. Ignored after `cancel`.
  void scheduleAtFixedRate(Job job, Duration initialDelay, Duration period);

  /// Starts no further run; a run under way goes on. Safe from inside a job.
  void shutdown();
  /// Starts no further run and waits for a running one to end; later calls do nothing. From
  /// inside a job it only stops further runs, since the thread cannot wait for itself.
  void cancel();

 private:
  void runGuarded(const Job& job) const;

  util::Logger log_{std::string(kLoggerName)};
  util::ScheduledExecutor executor_;  // after log_: its thread is joined before log_ goes
};

}  // namespace sondex::client::scheduler
