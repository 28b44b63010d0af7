// The connection attempt on its own, through the client's public face: what a session does when
// its peer stops reading, and what a stop does to an attempt still connecting.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/websocket/web_socket_client.hpp"
#include "fakes/fake_control_server.hpp"
#include "fakes/tcp_stall_server.hpp"

namespace sondex::client::websocket {
namespace {

using namespace std::chrono_literals;
using fakes::FakeControlServer;

// Records every callback; keeps the opened session for the test thread.
class RecordingHandler : public WebSocketHandler {
 public:
  void afterConnectionEstablished(const SessionPtr& session) override {
    std::lock_guard lock(mutex_);
    session_ = session;
    events_.push_back("open");
    changed_.notify_all();
  }
  void handleMessage(const SessionPtr&, const WebSocketMessage&) override { record("message"); }
  void handleTransportError(const SessionPtr&, const std::exception_ptr&) override {
    record("transportError");
  }
  void afterConnectionClosed(const SessionPtr&, const CloseStatus& status) override {
    std::lock_guard lock(mutex_);
    closed_ = status;
    events_.push_back("close");
    changed_.notify_all();
  }

  SessionPtr waitOpen() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [this] { return session_ != nullptr; });
    return session_;
  }
  std::optional<CloseStatus> waitClosed() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [this] { return closed_.has_value(); });
    return closed_;
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void record(const char* event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  SessionPtr session_;                 // guarded by mutex_
  std::optional<CloseStatus> closed_;  // guarded by mutex_
  std::vector<std::string> events_;    // guarded by mutex_
};

class WebSocketConnectionTest : public ::testing::Test {
 protected:
  WebSocketClient::Listener countingListener() {
    return {[this] { ++opens; }, [this](std::exception_ptr) { ++failures; }};
  }

  RecordingHandler handler;  // outlives the attempts below, which call it
  std::atomic<int> opens{0};
  std::atomic<int> failures{0};
};

// A peer that stops reading must not hold a sender (and the handler lock around it) for ever:
// the send gives up at its limit, and the session is broken for every later frame.
TEST_F(WebSocketConnectionTest, SendThatCannotBeWrittenInTimeFailsAndEndsTheSession) {
  FakeControlServer server;
  WebSocketClient client({.connectStepTimeout = 2s, .sendTimeout = 300ms});
  auto connection = client.execute(handler, WebSocketUri::parse(server.baseUri()), {});
  auto peer = server.waitForConnection();
  ASSERT_TRUE(peer.has_value());
  SessionPtr session = handler.waitOpen();
  ASSERT_NE(session, nullptr);

  peer->stopReading();
  const std::string message(1 << 20, 'x');
  std::string failure;
  for (int i = 0; i < 512 && failure.empty(); ++i) {
    try {
      session->sendMessage(message);
    } catch (const WebSocketIoError& e) {
      failure = e.what();
    }
  }
  EXPECT_EQ(failure, "Sending a text message timed out after 300 ms");
  EXPECT_THROW(session->sendPing(), WebSocketIoError);

  auto closed = handler.waitClosed();
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(closed->code, CloseStatus::kNoCloseFrame);
  EXPECT_FALSE(session->isOpen());
  EXPECT_THROW(session->sendMessage("late"), WebSocketIoError);
}

// Stopping an attempt whose upgrade the server never answers neither waits for ever nor reports
// a failure of the stopped attempt.
TEST_F(WebSocketConnectionTest, StopDuringAnUnansweredUpgradeEndsTheAttemptWithoutCallbacks) {
  sondex::testing::TcpStallServer silent(sondex::testing::TcpStallServer::Mode::kSilent);
  WebSocketClient client({.connectStepTimeout = 300ms});
  auto uri = WebSocketUri::parse("ws://127.0.0.1:" + std::to_string(silent.port()) + "/ws/");
  auto connection = client.execute(handler, uri, countingListener());

  connection.reset();  // stops, then joins the attempt's threads

  EXPECT_EQ(opens.load(), 0);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(handler.events().empty());
}

// A stop that comes while the server is accepting the connection closes it with 1000 rather
// than dropping it, and the handler never hears of that connection.
TEST_F(WebSocketConnectionTest, StopOfAnAttemptTheServerAcceptsClosesItNormally) {
  FakeControlServer server;
  WebSocketClient client({.connectStepTimeout = 2s});
  auto connection =
      client.execute(handler, WebSocketUri::parse(server.baseUri()), countingListener());

  connection->stop();

  auto peer = server.waitForConnection();
  ASSERT_TRUE(peer.has_value());
  auto closed = peer->waitClosed();
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(closed->code, CloseStatus::kNormal);
  connection.reset();
  EXPECT_EQ(opens.load(), 0);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(handler.events().empty());
}

}  // namespace
}  // namespace sondex::client::websocket
