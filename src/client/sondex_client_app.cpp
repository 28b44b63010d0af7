#include "client/sondex_client_app.hpp"

#include <iostream>
#include <memory>

#include "client/configuration/banner.hpp"
#include "client/configuration/log_settings.hpp"
#include "client/configuration/settings.hpp"
#include "client/console/console_util.hpp"
#include "client/ip/machine_address_lookup.hpp"
#include "client/json/dns_module.hpp"
#include "client/sondex_application.hpp"
#include "client/termination.hpp"
#include "client/util/exceptions.hpp"
#include "client/util/ip_util.hpp"
#include "client/util/json_util.hpp"
#include "client/util/log/log_setup.hpp"
#include "client/util/log/logger.hpp"
#include "client/util/platform/heap_tuning.hpp"

namespace sondex::client {
namespace {

constexpr auto log = util::namedLogger<"com.zov.sondex.client.SondexClientApp">;

constexpr auto containerLog = util::namedLogger<"com.zov.sondex.client.SondexApplication">;

void reportPortInUse(int port) {
  const std::string stars(27, '*');
  containerLog().error(
      "\n\n{}\nAPPLICATION FAILED TO START\n{}\n\nDescription:\n\nWeb server failed to start. "
      "Port {} was already in use.\n\nAction:\n\nIdentify and stop the process that's "
      "listening on port {} or configure this application to listen on another port.\n",
      stars, stars, port, port);
}

// The machine address is worked out with providers of its own, on the configured hosts.
void configureMachineAddress(const ApplicationSettings& settings) {
  util::MachineAddressSources sources;
  sources.publicAddress = ip::machineAddressLookup(
      ip::machineAddressProviders(settings.ipApiHost, settings.ipInfoHost));
  util::IpUtil::configure(std::move(sources));
}

}  // namespace

int SondexClientApp::main(const std::vector<std::string>& args) {
  util::limitHeapArenas();
  prepareForTerminationRequests();
  console::ConsoleUtil::setConsoleToUTF8();
  util::JsonUtil::getInstance().registerModule(json::DnsModule::kTypeId);

  std::unique_ptr<SondexApplication> application;
  try {
    auto settings =
        configuration::Settings::load(configuration::SettingsLocations::ofProcess(args));
    util::setUpLogging(configuration::logSettingsFrom(settings));
    configuration::BannerPrinter::print();
    auto applicationSettings = ApplicationSettings::from(settings);
    configureMachineAddress(applicationSettings);
    application = std::make_unique<SondexApplication>(applicationSettings);
    application->start();
  } catch (const web::PortInUseError& e) {
    reportPortInUse(e.port());
    application.reset();  // closes the control connection normally
    util::shutDownLogging();
    return 1;
  } catch (...) {
    auto failure = std::current_exception();
    application.reset();
    std::cout << "Application run failed\n" << util::Exceptions::describe(failure) << std::flush;
    util::shutDownLogging();
    return 1;
  }

  log().info("当前客户端版本号：{}", VERSION);
  awaitTerminationRequest();
  application->stop();
  application.reset();
  util::shutDownLogging();
  return 0;
}

}  // namespace sondex::client
