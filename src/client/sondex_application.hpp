#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/configuration/client_web_socket_configuration.hpp"
#include "client/configuration/settings.hpp"
#include "client/dns/local_dns_ip_query_service.hpp"
#include "client/dns/netease_local_dns_ip_query.hpp"
#include "client/http/request_service.hpp"
#include "client/ip/ip_api_query.hpp"
#include "client/ip/ip_info_query.hpp"
#include "client/ip/ip_query_service.hpp"
#include "client/properties/web_socket_client_properties.hpp"
#include "client/scheduler/sondexion_scheduler.hpp"
#include "client/scheduler/task_scheduler.hpp"
#include "client/service/config_service.hpp"
#include "client/service/sondex_service.hpp"
#include "client/web/embedded_web_server.hpp"
#include "client/web/web_socket_test_web.hpp"
#include "client/websocket/web_socket_client_handler.hpp"

namespace sondex::client {

/// What the wiring reads of the settings tree, typed.
struct ApplicationSettings {
  int port = web::WebServerSettings::kDefaultPort;                        // server.port
  std::optional<std::string> websocketUri;                                // websocket.client.uri
  std::string ipApiHost = ip::IpApiQuery::kDefaultHost;                   // sondex.ip-api.host
  std::string ipInfoHost = ip::IpInfoQuery::kDefaultHost;                 // sondex.ipinfo.host
  std::string dnsEgressHost = dns::NeteaseLocalDnsIpQuery::kDefaultHost;  // sondex.dns-egress.host
  http::CallLimits probeLimits;  // sondex.probe.max-body-size, sondex.probe.call-timeout-seconds

  /// Throws configuration::SettingsError for a value that does not convert.
  static ApplicationSettings from(const configuration::Settings& settings);
};

/// The application container: creates the components in dependency order, each with its
/// collaborators, then opens the HTTP port and starts the timers; stops in the reverse order.
/// Members are declared in creation order, so a constructor that throws unwinds the components
/// already made, dependants first. Created, started and stopped on the main thread.
class SondexApplication {
 public:
  explicit SondexApplication(const ApplicationSettings& settings);
  ~SondexApplication();
  SondexApplication(const SondexApplication&) = delete;
  SondexApplication& operator=(const SondexApplication&) = delete;

  /// Opens the HTTP port on every interface (throws web::PortInUseError when it is taken),
  /// then starts the timers.
  void start();

  /// Stops the timers starting runs, drains the HTTP server (at most 30 s), closes the control
  /// connection normally, waits for running probe tasks and then for a timer run under way.
  /// Runs once; later calls do nothing.
  void stop();

  int port() const { return server_.port(); }

 private:
  static properties::WebSocketClientProperties bind(const ApplicationSettings& settings);

  web::EmbeddedWebServer server_;  // made before the components, its port opened after them
  configuration::ClientWebSocketConfiguration clientWebSocketConfiguration_;
  dns::NeteaseLocalDnsIpQuery neteaseLocalDnsIpQuery_;
  dns::LocalDnsIpQueryService localDnsIpQueryService_;
  http::RequestService requestService_;
  ip::IpApiQuery ipApiQuery_;
  ip::IpInfoQuery ipInfoQuery_;
  ip::IpQueryService ipQueryService_;
  service::ConfigService configService_;
  service::SondexService sondexService_;
  properties::WebSocketClientProperties webSocketClientProperties_;
  websocket::WebSocketClientHandler webSocketClientHandler_;
  scheduler::SondexionScheduler sondexionScheduler_;
  web::WebSocketTestWeb webSocketTestWeb_;
  scheduler::TaskScheduler timer_;
  bool stopped_ = false;
};

}  // namespace sondex::client
