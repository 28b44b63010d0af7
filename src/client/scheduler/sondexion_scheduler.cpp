#include "client/scheduler/sondexion_scheduler.hpp"

#include <optional>
#include <string>
#include <utility>

#include "client/service/config_service.hpp"
#include "client/service/sondex_service.hpp"
#include "client/util/platform/heap_tuning.hpp"
#include "client/util/time_util.hpp"
#include "client/websocket/web_socket_client_handler.hpp"
#include "ws/sondex_message.hpp"

namespace sondex::client::scheduler {

// The lambdas capture the three components by reference, so these must outlive the scheduler.
SondexionScheduler::SondexionScheduler(service::ConfigService& configService,
                                       service::SondexService& sondexService,
                                       websocket::WebSocketClientHandler& wsHandler,
                                       EpochClock epochSecond)
    : SondexionScheduler(
          Collaborators{
              [&configService] { return configService.get(); },
              [&sondexService] { return sondexService.sondex(); },
              [&wsHandler](vo::SondexResult result) { return wsHandler.report(std::move(result)); },
              [&wsHandler] {
                wsHandler.sendMessage(std::string(ws::SondexAction::GET_CONFIG), std::nullopt);
              }},
          std::move(epochSecond)) {}

SondexionScheduler::SondexionScheduler(Collaborators collaborators, EpochClock epochSecond)
    : collaborators_(std::move(collaborators)), epochSecond_(std::move(epochSecond)) {}

SondexionScheduler::EpochClock SondexionScheduler::defaultEpochClock() {
  return [] { return util::TimeUtil::epochSecond(); };
}

void SondexionScheduler::sondexAndReport() {
  const std::int64_t now = epochSecond_();
  const std::int64_t period = collaborators_.currentConfig()->getPeriod();
  if (now - lastSondexReportEpoch_ <= period) return;
  log_.info("开始执行网络检测并上报...");
  if (collaborators_.report(collaborators_.sondex())) {
    log_.info("网络检测并上报执行完毕");
    // The time of this tick, not of the round's end, minus 2 seconds: a tick whose seconds
    // read up to one second early still counts as a full period later.
    lastSondexReportEpoch_ = now - 2;
  } else {
    log_.error("网络检测并上报执行失败");
  }
  util::releaseFreeHeap();  // the round's memory is free now
}

void SondexionScheduler::fetchConfig() {
  log_.info("请求重新加载最新配置...");
  collaborators_.requestConfig();
}

void scheduleSondexionJobs(SondexionScheduler& scheduler, TaskScheduler& timer,
                           const SondexionIntervals& intervals) {
  // Both jobs hold a reference, so the scheduler must live until the timer is cancelled.
  timer.scheduleAtFixedRate([&scheduler] { scheduler.sondexAndReport(); },
                            intervals.sondexAndReport, intervals.sondexAndReport);
  timer.scheduleAtFixedRate([&scheduler] { scheduler.fetchConfig(); }, intervals.fetchConfig,
                            intervals.fetchConfig);
}

}  // namespace sondex::client::scheduler
