#include "client/util/log/log_setup.hpp"

#include <spdlog/sinks/stdout_sinks.h>

#include <array>
#include <mutex>
#include <stdexcept>

#include "client/util/log/log_format.hpp"
#include "client/util/log/logger.hpp"
#include "client/util/platform/console_colour.hpp"
#include "client/util/text.hpp"

namespace sondex::client::util {
namespace {

struct Installed {
  std::mutex mutex;
  std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;  // guarded by mutex
};

Installed& installed() {
  static Installed* i = new Installed();  // never destroyed: logging runs until exit
  return *i;
}

void checkCharset(std::string_view name, std::string_view key) {
  try {
    parseLogCharset(name);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(std::string(e.what()) + " (" + std::string(key) + ")");
  }
}

void removeInstalled(Installed& i) {
  for (const auto& sink : i.sinks) {
    sink->flush();
    logSinks().remove_sink(sink);
  }
  i.sinks.clear();
}

}  // namespace

spdlog::level::level_enum parseLogLevel(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, spdlog::level::level_enum>, 7> kLevels{{
      {"TRACE", spdlog::level::trace},
      {"DEBUG", spdlog::level::debug},
      {"INFO", spdlog::level::info},
      {"WARN", spdlog::level::warn},
      {"ERROR", spdlog::level::err},
      {"FATAL", spdlog::level::err},
      {"OFF", spdlog::level::off},
  }};
  for (const auto& [text, level] : kLevels) {
    if (equalsIgnoreCase(name, text)) return level;
  }
  throw std::invalid_argument("Invalid log level \"" + std::string(name) +
                              "\": expected TRACE, DEBUG, INFO, WARN, ERROR, FATAL or OFF");
}

std::string parseLogCharset(std::string_view name) {
  if (equalsIgnoreCase(name, "UTF-8") || equalsIgnoreCase(name, "UTF8")) return "UTF-8";
  throw std::invalid_argument("Unsupported log charset \"" + std::string(name) +
                              "\": the log is written in UTF-8 only");
}

void setUpLogging(const LogSettings& settings, const LogOutputs& outputs) {
  checkCharset(settings.fileCharset, "logging.charset.file");
  checkCharset(settings.consoleCharset, "logging.charset.console");
  if (settings.maxFileSize == 0) {
    throw std::invalid_argument("logging.rollingpolicy.max-file-size must be more than 0 bytes");
  }
  bool colour = outputs.colour.value_or(colourOutput());

  std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
  auto console =
      outputs.console ? outputs.console : std::make_shared<spdlog::sinks::stdout_sink_mt>();
  console->set_formatter(
      std::make_unique<LogLineFormatter>(LogLineFormatter::Target::kConsole, colour));
  console->set_level(settings.consoleThreshold);
  sinks.push_back(console);
  if (!settings.fileName.empty()) {
    auto file = std::make_shared<RollingFileSink>(settings.fileName, settings.maxFileSize,
                                                  outputs.clock ? outputs.clock : systemLogClock());
    file->set_formatter(std::make_unique<LogLineFormatter>(LogLineFormatter::Target::kFile, false));
    file->set_level(settings.fileThreshold);
    sinks.push_back(file);
  }

  auto& i = installed();
  std::lock_guard lock(i.mutex);
  removeInstalled(i);
  for (const auto& sink : sinks) logSinks().add_sink(sink);
  i.sinks = std::move(sinks);
  for (const auto& [name, level] : settings.levels) {
    setLogLevel(equalsIgnoreCase(name, "root") ? std::string_view() : std::string_view(name),
                level);
  }
}

void shutDownLogging() {
  auto& i = installed();
  std::lock_guard lock(i.mutex);
  removeInstalled(i);
}

}  // namespace sondex::client::util
