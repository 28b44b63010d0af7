/*
 * Turns log output into lines that a test can count, time and wait for. The constructor adds a
 * private sink to logSinks() and the destructor takes it out again; in between, logging threads
 * append to it while tests query it. Both sides meet under linesMutex, and each append wakes the
 * waiters.
 */
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/util/logger.hpp"

namespace sondex::fakes {

/// Collects every log line as "level logger: message" while it exists.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) {
    client::util::logSinks().add_sink(sink_);
  }
  ~LogCapture() { client::util::logSinks().remove_sink(sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->linesMutex);
    return sink_->lines;
  }

  /// Lines that contain `part`.
  std::size_t count(const std::string& part) const {
    std::size_t n = 0;
    // lines() returns a copy, so the search runs without holding up threads that log.
    for (const auto& line : lines()) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }

  /// When each line that contains `part` was written.
  std::vector<std::chrono::steady_clock::time_point> times(const std::string& part) const {
    // Texts and stamps are read under one lock, as index i must mean the same entry in both
    // vectors.
    std::lock_guard lock(sink_->linesMutex);
    std::vector<std::chrono::steady_clock::time_point> out;
    for (std::size_t i = 0; i < sink_->lines.size(); ++i) {
      if (sink_->lines[i].find(part) != std::string::npos) out.push_back(sink_->stamps[i]);
    }
    return out;
  }

  /// Waits until at least `times` lines contain `part`.
  bool waitFor(const std::string& part, std::size_t times = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    std::unique_lock lock(sink_->linesMutex);
    // The predicate runs before the first wait, so lines logged earlier count too; the result is
    // false if the timeout passes first.
    return sink_->changed.wait_for(lock, timeout, [&] {
      std::size_t n = 0;
      for (const auto& line : sink_->lines) n += line.find(part) != std::string::npos ? 1 : 0;
      return n >= times;
    });
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    mutable std::mutex linesMutex;
    std::condition_variable changed;
    std::vector<std::string> lines;  // guarded by linesMutex
    std::vector<std::chrono::steady_clock::time_point> stamps;  // guarded by linesMutex

    void sink_it_(const spdlog::details::log_msg& msg) override {
      // Indexed by spdlog's level number, from 0 for trace to 6 for off, so the order must match;
      // a critical message reads FATAL.
      static constexpr const char* kLevels[] = {"TRACE", "DEBUG", "INFO", "WARN",
                                                "ERROR", "FATAL", "OFF"};
      std::string line = std::string(kLevels[msg.level]) + " " +
                         std::string(msg.logger_name.data(), msg.logger_name.size()) + ": " +
                         std::string(msg.payload.data(), msg.payload.size());
      std::lock_guard lock(linesMutex);
      lines.push_back(std::move(line));
      stamps.push_back(std::chrono::steady_clock::now());
      changed.notify_all();
    }
    void flush_() override {}
  };

  std::shared_ptr<Sink> sink_;
};

}  // namespace sondex::fakes
