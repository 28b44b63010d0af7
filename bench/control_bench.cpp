// Report delivery over the control channel, on loopback: the fake control server sends
// "triggerReport", the agent's handler runs a real round of n HTTP requests against a loopback
// HTTP server and sends the "report" frame; the time is taken from the trigger leaving the
// server's test thread to the report arriving there. The round's own time is measured inside
// the handler, so "send" (total - round) is what the channel adds: serialising the document and
// writing the frame, and the server reading it.
//   control_bench [rounds-per-size] [sizes...]      (defaults: 40 rounds of 1, 10, 20, 100)
// Prints one line per size: requests, report bytes, median and 90th percentile of the total,
// median round and median send, in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "client/dns/local_dns_ip_query_service.hpp"
#include "client/http/request_service.hpp"
#include "client/ip/ip_query_service.hpp"
#include "client/properties/web_socket_client_properties.hpp"
#include "client/service/config_service.hpp"
#include "client/service/sondex_service.hpp"
#include "client/websocket/web_socket_client_handler.hpp"
#include "fakes/fake_control_server.hpp"
#include "fakes/scripted_http_server.hpp"

namespace {

using namespace sondex::client;
using sondex::fakes::FakeControlServer;
using sondex::fakes::ScriptedHttpServer;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

std::string configFor(int requests, const std::string& base) {
  std::string yaml = "config:\n  period: 600\n  requests:\n";
  for (int i = 0; i < requests; ++i) {
    yaml += "    - method: GET\n      url: " + base + "/bench/target/" + std::to_string(i) +
            "\n      rspCodeConstraint: 200\n";
  }
  return yaml;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1, 10, 20, 100};

  ScriptedHttpServer http([](const ScriptedHttpServer::Received&) {
    return ScriptedHttpServer::Reply{
        ScriptedHttpServer::response(200, {{"Content-Type", "application/json"}}, "{}")};
  });
  FakeControlServer control;

  service::ConfigService configService;
  http::RequestService requestService;
  ip::IpQueryService ipQueries({});
  dns::LocalDnsIpQueryService egress({});
  auto noDns = []() -> dns::Dns& { throw std::logic_error("no DNS family is on"); };
  service::SondexService sondexService(configService, requestService, ipQueries, egress,
                                       {noDns, [](const std::string&) -> std::unique_ptr<dns::Dns> {
                                          throw std::logic_error("no DNS family is on");
                                        }});

  std::mutex mutex;
  Clock::duration lastRound{};  // guarded by mutex
  properties::WebSocketClientProperties properties;
  properties.setUri(control.baseUri());
  websocket::WebSocketClientHandler::Settings settings;
  settings.machineAddress = [] { return std::string("127.0.0.1"); };
  websocket::WebSocketClientHandler handler(
      configService,
      [&] {
        auto start = Clock::now();
        vo::SondexResult result = sondexService.sondex();
        std::lock_guard lock(mutex);
        lastRound = Clock::now() - start;
        return result;
      },
      properties, settings);

  auto connection = control.waitForConnection();
  if (!connection || !connection->nextText()) {
    std::fprintf(stderr, "control_bench: the handler did not connect\n");
    return 1;
  }

  std::printf("%8s %12s %10s %10s %10s %10s\n", "requests", "report_bytes", "total_ms", "p90_ms",
              "round_ms", "send_ms");
  for (int n : sizes) {
    configService.set(configFor(n, http.base()));
    std::vector<double> totals, roundTimes, sends;
    std::size_t bytes = 0;
    for (int i = -3; i < rounds; ++i) {  // three rounds to warm the connection pool up
      auto start = Clock::now();
      connection->sendText(R"({"action":"triggerReport"})");
      auto report = connection->nextText(std::chrono::seconds(30));
      auto total = Clock::now() - start;
      if (!report) {
        std::fprintf(stderr, "control_bench: no report for %d requests\n", n);
        return 1;
      }
      if (i < 0) continue;
      bytes = report->size();
      Clock::duration round;
      {
        std::lock_guard lock(mutex);
        round = lastRound;
      }
      totals.push_back(ms(total));
      roundTimes.push_back(ms(round));
      sends.push_back(ms(total - round));
    }
    std::printf("%8d %12zu %10.2f %10.2f %10.2f %10.2f\n", n, bytes, quantile(totals, 0.5),
                quantile(totals, 0.9), quantile(roundTimes, 0.5), quantile(sends, 0.5));
  }
  handler.destroy();
  sondexService.destroy();
  return 0;
}
