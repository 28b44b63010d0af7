#include "client/service/config_service.hpp"

#include "client/service/config_binder.hpp"
#include "client/util/log/logger.hpp"
#include "client/util/yaml/yaml_property_source.hpp"

namespace sondex::client::service {
namespace {

constexpr auto log = util::namedLogger<"com.zov.sondex.client.service.ConfigService">;

}  // namespace

ConfigService::ConfigService() : ConfigService(util::processEnvironment) {}

ConfigService::ConfigService(EnvironmentProvider environment)
    : environment_(std::move(environment)), config_(std::make_shared<const Config>()) {}

std::shared_ptr<const Config> ConfigService::get() const { return config_.load(); }

void ConfigService::set(std::nullopt_t) { throw ConfigTextAbsentError(); }

void ConfigService::set(std::string_view text) {
  util::PropertySources sources;
  sources.addLast(std::make_shared<util::EnvironmentPropertySource>(environment_()));
  // The last document ends up first, ahead of the environment.
  for (auto& document : util::yamlPropertySources(text, kConfigRoot)) {
    // Each call pushes the earlier sources back: documents A then B give the order B, A,
    // environment.
    sources.addFirst(std::move(document));
  }
  std::optional<Config> bound = bindConfig(sources);
  if (!bound) {
    log().error("配置不存在，继续使用旧有配置");
    return;
  }
  config_.store(std::make_shared<const Config>(std::move(*bound)));
  log().info("配置解析成功，加载并使用该新配置");
}

}  // namespace sondex::client::service
