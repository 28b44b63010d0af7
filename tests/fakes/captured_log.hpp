#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sondex::testing {

/// Captures every log line written while it exists, as "level|logger|message", with the line
/// breaks inside a message as "\n" whatever the platform's log writes (`kLogLineEnd`).
class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog();
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<std::string> lines() const;
  /// Lines that contain `text`.
  std::vector<std::string> matching(std::string_view text) const;
  /// When each line whose message contains `text` was written, oldest first.
  std::vector<std::chrono::system_clock::time_point> timesOf(std::string_view text) const;
  /// Waits until at least `times` lines contain `text`, for lines that other threads write.
  bool waitFor(std::string_view text, std::size_t times = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace sondex::testing
