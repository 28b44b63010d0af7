#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "client/scheduler/task_scheduler.hpp"
#include "client/util/log/logger.hpp"
#include "client/vo/sondex_result.hpp"
#include "config.hpp"

namespace sondex::client::service {
class ConfigService;
class SondexService;
}  // namespace sondex::client::service
namespace sondex::client::websocket {
class WebSocketClientHandler;
}

namespace sondex::client::scheduler {

/// The agent's main loop: every 10 seconds decides whether a probe round is due and, if so,
/// runs it and reports it; once an hour asks the server for the current configuration. Both
/// jobs run on the application timer's one thread, which alone reads and writes the stamp.
class SondexionScheduler {
 public:
  /// Unix time in whole seconds.
  using EpochClock = std::function<std::int64_t()>;

  /// What the jobs use of their collaborators. The component constructor binds the container's
  /// components; tests bind fakes.
  struct Collaborators {
    std::function<std::shared_ptr<const Config>()> currentConfig;
    std::function<vo::SondexResult()> sondex;
    std::function<bool(vo::SondexResult)> report;
    std::function<void()> requestConfig;  // sends "getConfig" without data
  };

  SondexionScheduler(service::ConfigService& configService, service::SondexService& sondexService,
                     websocket::WebSocketClientHandler& wsHandler,
                     EpochClock epochSecond = defaultEpochClock());
  explicit SondexionScheduler(Collaborators collaborators,
                              EpochClock epochSecond = defaultEpochClock());

  /// The 10-second job. A round runs when more than `period` seconds have passed since the
  /// stamp; a reported round moves the stamp to this tick's time minus 2. Failures of the round
  /// or of the report leave the stamp and pass to the timer.
  void sondexAndReport();

  /// The hourly job: asks the server for the current probe configuration.
  void fetchConfig();

 private:
  static EpochClock defaultEpochClock();

  util::Logger log_{"com.zov.sondex.client.scheduler.SondexionScheduler"};
  Collaborators collaborators_;
  EpochClock epochSecond_;
  std::int64_t lastSondexReportEpoch_ = 0;  // only on the timer thread
};

/// How often the two jobs run; each first runs one interval after the timers start.
struct SondexionIntervals {
  static constexpr std::chrono::seconds kDefaultSondexAndReport{10};
  static constexpr std::chrono::hours kDefaultFetchConfig{1};

  TaskScheduler::Duration sondexAndReport = kDefaultSondexAndReport;
  TaskScheduler::Duration fetchConfig = kDefaultFetchConfig;
};

/// Starts the two jobs of `scheduler` on `timer` at fixed rate.
void scheduleSondexionJobs(SondexionScheduler& scheduler, TaskScheduler& timer,
                           const SondexionIntervals& intervals = {});

}  // namespace sondex::client::scheduler
