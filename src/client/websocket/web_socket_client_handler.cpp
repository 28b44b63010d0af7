// Reconnection: every close other than 1000 and every connection attempt that fails goes
// through scheduleReconnect, which waits initialDelay × 2^n (at most maxDelay) before the next
// attempt and gives up once n, the number of attempts started since the last open, reaches
// maxAttempts. A failed attempt hands over to the scheduler thread rather than scheduling from
// its own thread, so the attempt's own "+1" has been counted before the next delay is chosen.

#include "client/websocket/web_socket_client_handler.hpp"

#include <cmath>
#include <stdexcept>

#include "client/service/config_service.hpp"
#include "client/service/sondex_service.hpp"
#include "client/util/ip_util.hpp"
#include "client/util/json_util.hpp"
#include "client/util/log/logger.hpp"
#include "client/util/platform/heap_tuning.hpp"
#include "ws/sondex_message.hpp"

namespace sondex::client::websocket {
namespace {

using sondex::ws::SondexAction;
using sondex::ws::SondexMessage;

constexpr auto log = util::namedLogger<"com.zov.sondex.client.websocket.WebSocketClientHandler">;

// The base address and the machine address are joined with no separator, so the configured URI
// must already end where the address should begin. A missing URI counts as empty, leaving only the
// machine address.
std::string connectionAddress(const properties::WebSocketClientProperties& properties,
                              const WebSocketClientHandler::Settings& settings) {
  std::string address = settings.machineAddress ? settings.machineAddress() : util::IpUtil::get();
  return properties.getUri().value_or("") + address;
}

}  // namespace

// The factor doubles with each attempt and a negative count is treated as 0. With 1000 ms and a
// cap of 600000 ms, 9 attempts give 512000 ms, while 10 would give 1024000 ms and return the cap.
std::chrono::milliseconds reconnectDelay(std::int32_t attempts,
                                         std::chrono::milliseconds initialDelay,
                                         std::chrono::milliseconds maxDelay) {
  double factor = std::pow(2.0, static_cast<double>(std::max(attempts, 0)));
  double delay = static_cast<double>(initialDelay.count()) * std::trunc(factor);
  // The comparison is made in double, before the cast: a large power of two would not fit in an
  // int64_t, and converting it would be undefined.
  if (delay >= static_cast<double>(maxDelay.count())) return maxDelay;
  return std::chrono::milliseconds(static_cast<std::int64_t>(delay));
}

// Only a reference to sondexService is captured, so the service must outlive this handler.
WebSocketClientHandler::WebSocketClientHandler(
    service::ConfigService& configService, service::SondexService& sondexService,
    const properties::WebSocketClientProperties& properties, Settings settings)
    : WebSocketClientHandler(
          configService, [&sondexService] { return sondexService.sondex(); }, properties,
          std::move(settings)) {}

// settings_ must stay declared ahead of websocketUrl_ in the class, because connectionAddress
// reads the settings already moved into the member.
WebSocketClientHandler::WebSocketClientHandler(
    service::ConfigService& configService, RoundRunner sondex,
    const properties::WebSocketClientProperties& properties, Settings settings)
    : settings_(std::move(settings)),
      websocketUrl_(connectionAddress(properties, settings_)),
      configService_(configService),
      sondex_(std::move(sondex)) {
  initializeConnectionManager();
}

WebSocketClientHandler::~WebSocketClientHandler() {
  // Set before the shutdown so that a reconnection or failure task that still gets to run returns
  // at its first check.
  destroyed_.store(true);
  scheduler_.shutdown();
  // A reconnection attempt under way ends before the last manager is stopped and joined.
  scheduler_.awaitTermination();
  std::shared_ptr<WebSocketConnectionManager> manager = connectionManager_.exchange(nullptr);
  if (manager) manager->stop();
  // Lets go of the last manager while the members its callbacks use still exist. Left to member
  // destruction, scheduler_ would go first, being declared last.
  manager.reset();
  cancelHeartbeat();
}

void WebSocketClientHandler::initializeConnectionManager() {
  auto manager = std::make_shared<WebSocketConnectionManager>(
      std::make_shared<WebSocketClient>(settings_.client), *this, websocketUrl_);
  // Registered before start(), since the attempt may fail on its own thread as soon as it is
  // running.
  manager->setConnectFailureListener([this](const std::exception_ptr&) {
    // On the attempt's thread: hand over to the scheduler (see the top of this file).
    scheduler_.execute([this] {
      if (destroyed_.load()) return;
      cancelHeartbeat();
      scheduleReconnect();
    });
  });
  // Published before destroyed_ is read, while destroy() sets the flag before it loads the
  // manager: either this thread sees the flag or destroy() finds this manager.
  connectionManager_.store(manager);
  if (destroyed_.load()) return;
  manager->start();
  // Starts without waiting for the connection to open; until then heartbeat() finds no open
  // session and does nothing.
  auto heartBeat = scheduler_.scheduleAtFixedRate(
      [this] { heartbeat(); }, std::chrono::milliseconds(0), settings_.heartbeatInterval);
  // A replaced heartbeat belongs to an attempt that is over; left running it would ping the
  // next connection as well.
  if (auto old = heartBeat_.exchange(std::move(heartBeat))) old->cancel();
}

void WebSocketClientHandler::heartbeat() {
  // The local copy keeps the session alive even if a close callback clears session_ meanwhile.
  SessionPtr session = session_.load();
  if (!session || !session->isOpen()) return;
  try {
    std::lock_guard lock(mutex_);
    session->sendPing();
  } catch (const WebSocketIoError&) {
    log().error(std::current_exception(), "发送心跳包失败");
  }
}

void WebSocketClientHandler::cancelHeartbeat() {
  if (auto heartBeat = heartBeat_.load()) heartBeat->cancel();
}

void WebSocketClientHandler::afterConnectionEstablished(const SessionPtr& session) {
  // Stored before sendMessage, which takes its session from session_ and would otherwise drop the
  // getConfig request.
  session_.store(session);
  // The next outage starts again from initialDelay with the full number of attempts.
  reconnectAttempts_.store(0);
  sendMessage(std::string(SondexAction::GET_CONFIG), std::nullopt);
}

void WebSocketClientHandler::handleTextMessage(const SessionPtr&, const std::string& text) {
  std::optional<SondexMessage> message = util::JsonUtil::parse<SondexMessage>(text);
  if (!message) throw std::invalid_argument("The control message is null");
  if (!message->getAction()) throw std::invalid_argument("The control message has no action");
  const std::string& action = *message->getAction();
  if (action == SondexAction::ISSUE_CONFIG) {
    if (message->getData()) {
      configService_.set(*message->getData());
    } else {
      configService_.set(std::nullopt);
    }
  } else if (action == SondexAction::TRIGGER_REPORT) {
    log().info("收到消息，现在立刻上报检测结果");
    report(sondex_());
    util::releaseFreeHeap();  // the round's memory is free now
  }
}

void WebSocketClientHandler::handleTransportError(const SessionPtr&,
                                                  const std::exception_ptr& error) {
  log().error(error, "服务端发生错误");
  // No reconnection is scheduled here; that is left to afterConnectionClosed, so one broken
  // connection does not queue two.
  cancelHeartbeat();
}

void WebSocketClientHandler::afterConnectionClosed(const SessionPtr& session,
                                                   const CloseStatus& status) {
  cancelHeartbeat();
  if (status.code == CloseStatus::kNormal) {
    log().info("正常关闭连接，销毁会话");
    session->close(status);
    session_.store(nullptr);
    return;
  }
  log().error("连接错误关闭。错误码：{}，原因：{}。将自动尝试重连", status.code,
              status.reason.value_or("null"));
  scheduleReconnect();
}

void WebSocketClientHandler::scheduleReconnect() {
  // With a limit of 30, counts 0 to 29 still schedule an attempt and 30 gives up.
  if (reconnectAttempts_.load() >= settings_.maxAttempts) {
    log().error("已达到最大重连尝试次数({})，停止重连", settings_.maxAttempts);
    return;
  }
  scheduler_.schedule([this] { reconnect(); }, calculateReconnectDelay());
}

std::chrono::milliseconds WebSocketClientHandler::calculateReconnectDelay() const {
  return reconnectDelay(reconnectAttempts_.load(), settings_.initialDelay, settings_.maxDelay);
}

// Runs on the scheduler thread, because releasing the old manager joins its threads and a
// connection thread cannot join itself.
void WebSocketClientHandler::reconnect() {
  if (destroyed_.load()) return;
  try {
    if (auto old = connectionManager_.exchange(nullptr)) {
      old->stop();
      old.reset();  // joins the old attempt's threads, which have finished their last callback
    }
    initializeConnectionManager();
    reconnectAttempts_.fetch_add(1);
  } catch (...) {
    log().error(std::current_exception(), "第 {} 次重连失败", reconnectAttempts_.load());
    scheduleReconnect();
  }
}

bool WebSocketClientHandler::report(vo::SondexResult result) {
  SessionPtr session = session_.load();
  if (!session || !session->isOpen()) {
    log().error("会话已失效，无法上报检测结果");
    return false;
  }
  result.setSessionId(session->getId());
  // The result becomes JSON text first, and that text is then the data string of the outer
  // message.
  std::string document = util::JsonUtil::toJson(result);
  std::string frame =
      util::JsonUtil::toJson(SondexMessage(std::string(SondexAction::REPORT), std::move(document)));
  // Taken only after serialising, so pings and other frames wait for the write alone.
  std::lock_guard lock(mutex_);
  session->sendMessage(frame);
  return true;
}

void WebSocketClientHandler::sendMessage(const std::string& action,
                                         std::optional<std::string> data) {
  SessionPtr session = session_.load();
  if (!session || !session->isOpen()) {
    log().error("会话已失效，无法发送数据");
    return;
  }
  std::string frame = util::JsonUtil::toJson(SondexMessage(action, std::move(data)));
  std::lock_guard lock(mutex_);
  session->sendMessage(frame);
}

// stop() may run afterConnectionClosed on this thread; with code 1000 that clears session_ and
// schedules nothing. Joining is left to the destructor.
void WebSocketClientHandler::destroy() {
  destroyed_.store(true);
  if (auto manager = connectionManager_.load()) manager->stop();
  cancelHeartbeat();
  scheduler_.shutdown();
}

}  // namespace sondex::client::websocket
