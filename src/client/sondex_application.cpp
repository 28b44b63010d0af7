#include "client/sondex_application.hpp"

#include "client/component_creation.hpp"

namespace sondex::client {

ApplicationSettings ApplicationSettings::from(const configuration::Settings& settings) {
  ApplicationSettings out;
  out.port = settings.getPort("server.port", static_cast<std::uint16_t>(out.port));
  if (auto uri = settings.find("websocket.client.uri")) out.websocketUri = uri->value;
  out.ipApiHost = settings.getString("sondex.ip-api.host", out.ipApiHost);
  out.ipInfoHost = settings.getString("sondex.ipinfo.host", out.ipInfoHost);
  out.dnsEgressHost = settings.getString("sondex.dns-egress.host", out.dnsEgressHost);
  out.probeLimits.maxBodySize = static_cast<std::size_t>(
      settings.getDataSize("sondex.probe.max-body-size", out.probeLimits.maxBodySize));
  out.probeLimits.callTimeout = settings.getSeconds(
      "sondex.probe.call-timeout-seconds",
      std::chrono::duration_cast<std::chrono::seconds>(out.probeLimits.callTimeout));
  return out;
}

// Without a configured URI the properties stay as default-constructed.
properties::WebSocketClientProperties SondexApplication::bind(const ApplicationSettings& settings) {
  properties::WebSocketClientProperties properties;
  if (settings.websocketUri) properties.setUri(*settings.websocketUri);
  return properties;
}

SondexApplication::SondexApplication(const ApplicationSettings& settings)
    : server_(web::WebServerSettings{.port = settings.port}),
      clientWebSocketConfiguration_(createComponent<configuration::ClientWebSocketConfiguration>(
          "clientWebSocketConfiguration")),
      neteaseLocalDnsIpQuery_(createComponent<dns::NeteaseLocalDnsIpQuery>("neteaseLocalDnsIpQuery",
                                                                           settings.dnsEgressHost)),
      localDnsIpQueryService_(createComponent<dns::LocalDnsIpQueryService>(
          "localDnsIpQueryService",
          dns::LocalDnsIpQueryService::Providers{neteaseLocalDnsIpQuery_})),
      requestService_(
          createComponent<http::RequestService>("requestService", settings.probeLimits)),
      ipApiQuery_(createComponent<ip::IpApiQuery>("ipApiQuery", settings.ipApiHost)),
      ipInfoQuery_(createComponent<ip::IpInfoQuery>("ipInfoQuery", settings.ipInfoHost)),
      ipQueryService_(createComponent<ip::IpQueryService>(
          "ipQueryService", ip::IpQueryService::Providers{ipApiQuery_, ipInfoQuery_})),
      configService_(createComponent<service::ConfigService>("configService")),
      sondexService_(createComponent<service::SondexService>("sondexService", configService_,
                                                             requestService_, ipQueryService_,
                                                             localDnsIpQueryService_)),
      webSocketClientProperties_(createComponent<properties::WebSocketClientProperties>(
          "websocket.client-com.zov.sondex.client.properties.WebSocketClientProperties",
          bind(settings))),
      webSocketClientHandler_(createComponent<websocket::WebSocketClientHandler>(
          "webSocketClientHandler", configService_, sondexService_, webSocketClientProperties_)),
      sondexionScheduler_(createComponent<scheduler::SondexionScheduler>(
          "sondexionScheduler", configService_, sondexService_, webSocketClientHandler_)),
      webSocketTestWeb_(
          createComponent<web::WebSocketTestWeb>("webSocketTestWeb", webSocketClientHandler_)) {
  webSocketTestWeb_.mapRoutes(server_);
}

// Covers a container destroyed without an explicit stop, as after a failed start.
SondexApplication::~SondexApplication() { stop(); }

void SondexApplication::start() {
  // If the port cannot be opened, the exception leaves before any job is scheduled.
  server_.start();
  scheduler::scheduleSondexionJobs(sondexionScheduler_, timer_);
}

void SondexApplication::stop() {
  if (stopped_) return;
  stopped_ = true;
  // A round under way keeps running: the connection is closed first, so its report finds the
  // session closed and sends nothing, and its probe tasks are then waited for.
  timer_.shutdown();
  server_.stop();
  webSocketClientHandler_.destroy();
  sondexService_.destroy();
  timer_.cancel();
}

}  // namespace sondex::client
