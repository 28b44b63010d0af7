#pragma once

#include <spdlog/common.h>
#include <spdlog/sinks/sink.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/util/log/rolling_file_sink.hpp"

namespace sondex::client::util {

/// What the logging set-up reads from the settings (`logging.*`), already typed. The defaults
/// are the values the program runs with when nothing overrides them.
struct LogSettings {
  /// `logging.file.name`, relative to the working directory; empty: no log file.
  std::string fileName = "zov-sondex.log";
  /// `logging.rollingpolicy.max-file-size`, in bytes (50MB).
  std::uint64_t maxFileSize = 52428800;
  /// `logging.threshold.file`: the lowest level the file takes.
  spdlog::level::level_enum fileThreshold = spdlog::level::info;
  /// `logging.threshold.console`: the lowest level the console takes (TRACE: no extra filter).
  spdlog::level::level_enum consoleThreshold = spdlog::level::trace;
  /// `logging.charset.file` and `logging.charset.console`; only UTF-8 is supported.
  std::string fileCharset = "UTF-8";
  std::string consoleCharset = "UTF-8";
  /// The `logging.level` branch: a logger name (a package prefix such as "com.zov.sondex", or
  /// "root" for every logger) and its level, applied in this order.
  std::vector<std::pair<std::string, spdlog::level::level_enum>> levels;
};

/// Where the log lines go besides what the settings say; tests replace the world here.
struct LogOutputs {
  std::shared_ptr<spdlog::sinks::sink> console;  // null: standard output
  std::optional<bool> colour;                    // null: `colourOutput()`
  std::shared_ptr<const LogClock> clock;         // null: `systemLogClock()`
};

/// A level name, any case: TRACE, DEBUG, INFO, WARN, ERROR, FATAL (taken as ERROR) or OFF.
/// Throws std::invalid_argument naming the text otherwise.
spdlog::level::level_enum parseLogLevel(std::string_view name);

/// The canonical name ("UTF-8") of a character set the log can be written in: UTF-8, under
/// any of its usual spellings. Throws std::invalid_argument naming the text for any other,
/// since the log is written in UTF-8 only.
std::string parseLogCharset(std::string_view name);

/// Puts the console and the rolling log file into `logSinks()` with their line layouts and
/// thresholds, and applies the logger levels. A second call replaces the sinks of the first;
/// sinks others added stay. Throws (std::invalid_argument, std::runtime_error) with a message
/// naming the setting or the file when the settings cannot be used; nothing changes then.
void setUpLogging(const LogSettings& settings, const LogOutputs& outputs = {});

/// Flushes and takes out the sinks of `setUpLogging` (levels stay).
void shutDownLogging();

}  // namespace sondex::client::util
