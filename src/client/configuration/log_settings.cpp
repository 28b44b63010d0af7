/*
 * Turns the `logging.*` keys into a util::LogSettings, starting from that type's own defaults and
 * replacing a field only where its key is set. The file name and size go through the getters of
 * Settings, while levels and charsets go through parsers wrapped by convert().
 */
#include "client/configuration/log_settings.hpp"

#include <fmt/format.h>

namespace sondex::client::configuration {
namespace {

template <class F>
auto convert(std::string_view key, const SettingValue& v, F parse) {
  // Only the parser knows why a text is wrong, so its message is kept and the key, value and
  // origin are put in front of it.
  try {
    return parse(v.value);
  } catch (const std::exception& e) {
    throw SettingsError(fmt::format("Failed to convert setting '{}' with value '{}' (from {}): {}",
                                    key, v.value, v.origin, e.what()));
  }
}

template <class F>
auto convertIfSet(const Settings& settings, std::string_view key, F parse)
    -> std::optional<decltype(parse(std::string_view{}))> {
  auto v = settings.find(key);
  if (!v) return std::nullopt;
  return convert(key, *v, parse);
}

}  // namespace

util::LogSettings logSettingsFrom(const Settings& settings) {
  util::LogSettings out;
  out.fileName = settings.getString("logging.file.name", out.fileName);
  out.maxFileSize = settings.getDataSize("logging.rollingpolicy.max-file-size", out.maxFileSize);
  if (auto v = convertIfSet(settings, "logging.threshold.file", util::parseLogLevel)) {
    out.fileThreshold = *v;
  }
  if (auto v = convertIfSet(settings, "logging.threshold.console", util::parseLogLevel)) {
    out.consoleThreshold = *v;
  }
  if (auto v = convertIfSet(settings, "logging.charset.file", util::parseLogCharset)) {
    out.fileCharset = *v;
  }
  if (auto v = convertIfSet(settings, "logging.charset.console", util::parseLogCharset)) {
    out.consoleCharset = *v;
  }
  // The logger name keeps its written spelling, dots included: `logging.level.com.Foo` gives
  // `com.Foo`. A logger set in several layers arrives once, with the highest value.
  for (const auto& [logger, value] : settings.branch("logging.level")) {
    out.levels.emplace_back(logger, convert("logging.level." + logger, value, util::parseLogLevel));
  }
  return out;
}

}  // namespace sondex::client::configuration
