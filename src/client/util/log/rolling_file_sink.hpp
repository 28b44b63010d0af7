#pragma once

#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/util/time_util.hpp"

namespace sondex::client::util {

/// Where the rolling log file reads the time and the local date; tests pass a fake.
class LogClock {
 public:
  virtual ~LogClock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
  /// The local calendar date at `at`.
  virtual LocalDate localDate(std::chrono::system_clock::time_point at) const = 0;
};

/// The machine's clock and time zone.
std::shared_ptr<const LogClock> systemLogClock();

/// Compresses `source` into the gzip file `target` (replacing it). Throws std::runtime_error
/// naming the file when reading or writing fails.
void gzipFile(const std::filesystem::path& source, const std::filesystem::path& target);

/// The log file: appends lines to one file and rolls it over when it grows past `maxSize`
/// bytes or when the local date changes. Rolling compresses the file into
/// "<file>.<yyyy-MM-dd>.<n>.gz" beside it (the date of the lines it holds, n counting from 0
/// within that date and carrying on after a restart), starts the file afresh, then deletes
/// archives of this file dated more than `keepDays` days before today. Nothing is deleted
/// when the sink opens. Lines are flushed as they are written, so a crash loses none.
/// Thread-safe (spdlog's sink lock); rolling runs on the logging thread that triggers it.
class RollingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  static constexpr int kDefaultKeepDays = 7;

  /// Opens (creating its directory) or continues `path`; throws std::runtime_error naming the
  /// file when it cannot be opened.
  RollingFileSink(std::filesystem::path path, std::uint64_t maxSize,
                  std::shared_ptr<const LogClock> clock = systemLogClock(),
                  int keepDays = kDefaultKeepDays);

  const std::filesystem::path& path() const { return path_; }

  /// The date text and sequence number in an archive's name.
  struct ArchiveName {
    std::string date;
    unsigned long long index = 0;
  };

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  LocalDate today();
  void open();
  void roll(const LocalDate& period);
  std::vector<std::pair<std::filesystem::path, ArchiveName>> archives() const;
  std::filesystem::path nextArchive(const LocalDate& period) const;
  void deleteOldArchives(const LocalDate& today) const;
  void report(const std::string& what) const;

  std::filesystem::path path_;
  std::uint64_t maxSize_;
  std::shared_ptr<const LogClock> clock_;
  int keepDays_;
  // All below guarded by the base sink's mutex.
  std::ofstream out_;
  std::uint64_t size_ = 0;
  std::uint64_t rollAt_;  // size past which the next roll is tried
  LocalDate period_;      // date of the lines in the file
  std::int64_t cachedSecond_ = INT64_MIN;
  LocalDate cachedDate_;
};

}  // namespace sondex::client::util
