#include "client/configuration/log_settings.hpp"

#include <fmt/format.h>

namespace sondex::client::configuration {
namespace {

template <class F>
auto convert(const Settings& settings, std::string_view key, F parse)
    -> std::optional<decltype(parse(std::string_view{}))> {
  auto v = settings.find(key);
  if (!v) return std::nullopt;
  try {
    return parse(v->value);
  } catch (const std::exception& e) {
    throw SettingsError(fmt::format("Failed to convert setting '{}' with value '{}' (from {}): {}",
                                    key, v->value, v->origin, e.what()));
  }
}

}  // namespace

util::LogSettings logSettingsFrom(const Settings& settings) {
  util::LogSettings out;
  out.fileName = settings.getString("logging.file.name", out.fileName);
  out.maxFileSize = settings.getDataSize("logging.rollingpolicy.max-file-size", out.maxFileSize);
  if (auto v = convert(settings, "logging.threshold.file", util::parseLogLevel)) {
    out.fileThreshold = *v;
  }
  if (auto v = convert(settings, "logging.threshold.console", util::parseLogLevel)) {
    out.consoleThreshold = *v;
  }
  if (auto v = convert(settings, "logging.charset.file", util::parseLogCharset)) {
    out.fileCharset = *v;
  }
  if (auto v = convert(settings, "logging.charset.console", util::parseLogCharset)) {
    out.consoleCharset = *v;
  }
  for (const auto& [logger, value] : settings.branch("logging.level")) {
    std::string key = "logging.level." + logger;
    out.levels.emplace_back(logger, *convert(settings, key, util::parseLogLevel));
  }
  return out;
}

}  // namespace sondex::client::configuration
