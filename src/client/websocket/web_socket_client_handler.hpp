#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "client/properties/web_socket_client_properties.hpp"
#include "client/util/scheduled_executor.hpp"
#include "client/util/shared_slot.hpp"
#include "client/util/steady_clock.hpp"
#include "client/vo/sondex_result.hpp"
#include "client/websocket/web_socket_client.hpp"
#include "client/websocket/web_socket_handler.hpp"

namespace sondex::client::service {
class ConfigService;
class SondexService;
}  // namespace sondex::client::service

namespace sondex::client::websocket {

/// The delay before reconnection attempt `attempts` + 1: `initialDelay` × 2^attempts, at most
/// `maxDelay`.
std::chrono::milliseconds reconnectDelay(std::int32_t attempts,
                                         std::chrono::milliseconds initialDelay,
                                         std::chrono::milliseconds maxDelay);

/// The handler's intervals and limits; the defaults are the production values.
struct WebSocketClientHandlerSettings {
  std::chrono::milliseconds heartbeatInterval{5000};
  std::chrono::milliseconds initialDelay{1000};  // base of the reconnection delay
  std::chrono::milliseconds maxDelay{600000};    // cap of the reconnection delay
  std::int32_t maxAttempts = 30;                 // attempts since the last open
  WebSocketClientOptions client;                 // connect step 5 s, send 20 s, 8192 units
  /// The machine's address text appended to the base address; IpUtil::get() when empty.
  std::function<std::string()> machineAddress;
  /// What the heartbeat and the reconnection delays are timed on; it outlives the handler.
  std::reference_wrapper<util::SteadyClock> clock = util::SteadyClock::system();
};

/// The agent's end of the control channel: keeps one connection to the central server open
/// (heartbeat pings, reconnection with back-off after an abnormal close or a failed attempt),
/// applies "issue_config", runs a round for "triggerReport" and sends "getConfig" and
/// "report" frames. Threads: the start-up thread (construction), each connection's reader
/// thread (callbacks, triggered rounds), its own scheduler thread (heartbeat, reconnection),
/// the timer thread (report, sendMessage) and the shutdown thread (destroy). Frames are
/// written under `mutex_`; the session, counter, heartbeat and manager are
/// each read and replaced atomically.
class WebSocketClientHandler : public TextWebSocketHandler {
 public:
  using Settings = WebSocketClientHandlerSettings;

  /// Runs one probe round; the production form calls SondexService::sondex.
  using RoundRunner = std::function<vo::SondexResult()>;

  /// Starts the first connection attempt; throws (failing start-up) when it cannot be started,
  /// such as for a scheme other than "ws" or "wss".
  WebSocketClientHandler(service::ConfigService& configService,
                         service::SondexService& sondexService,
                         const properties::WebSocketClientProperties& properties,
                         Settings settings = {});
  WebSocketClientHandler(service::ConfigService& configService, RoundRunner sondex,
                         const properties::WebSocketClientProperties& properties,
                         Settings settings = {});
  /// Waits for the handler's threads; a connection still open is closed with 1000.
  ~WebSocketClientHandler() override;

  /// Sends `result` as a "report" frame; false (and "会话已失效，无法上报检测结果") without an
  /// open session. Send and serialisation failures are thrown.
  bool report(vo::SondexResult result);
  /// Sends one message; without an open session only logs "会话已失效，无法发送数据".
  void sendMessage(const std::string& action, std::optional<std::string> data);
  /// Closes the connection with 1000, cancels the heartbeat and stops the scheduler without
  /// waiting for it.
  void destroy();

  const std::string& websocketUrl() const { return websocketUrl_; }
  /// True while the handler's scheduler has nothing queued and nothing running, so that no
  /// heartbeat and no reconnection attempt can come without a new cause. For tests.
  bool schedulerIdle() const { return scheduler_.idle(); }
  std::chrono::milliseconds calculateReconnectDelay() const;

  void afterConnectionEstablished(const SessionPtr& session) override;
  void handleTransportError(const SessionPtr& session, const std::exception_ptr& error) override;
  void afterConnectionClosed(const SessionPtr& session, const CloseStatus& status) override;

 protected:
  void handleTextMessage(const SessionPtr& session, const std::string& text) override;

 private:
  void initializeConnectionManager();
  void scheduleReconnect();
  void reconnect();
  void heartbeat();
  void cancelHeartbeat();

  util::SharedSlot<WebSocketSession> session_;
  util::SharedSlot<util::ScheduledExecutor::Task> heartBeat_;
  util::SharedSlot<WebSocketConnectionManager> connectionManager_;
  const Settings settings_;
  const std::string websocketUrl_;
  service::ConfigService& configService_;
  const RoundRunner sondex_;
  std::atomic<std::int32_t> reconnectAttempts_{0};
  std::atomic<bool> destroyed_{false};
  std::mutex mutex_;  // held while one frame is written
  util::ScheduledExecutor scheduler_{"ws-scheduler", settings_.clock};
};

}  // namespace sondex::client::websocket
