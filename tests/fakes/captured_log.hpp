#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>

#include <memory>
#include <string>
#include <vector>

#include "client/util/logger.hpp"

namespace sondex::testing {

/// Collects every log line written while it exists, as "LEVEL logger: message".
class CapturedLog {
 public:
  CapturedLog() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000)) {
    sink_->set_pattern("%l %n: %v");
    client::util::logSinks().add_sink(sink_);
  }
  ~CapturedLog() { client::util::logSinks().remove_sink(sink_); }

  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<std::string> lines() const {
    std::vector<std::string> out = sink_->last_formatted();
    for (auto& line : out) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    }
    return out;
  }

  /// Lines holding `part`, in order.
  std::vector<std::string> linesWith(const std::string& part) const {
    std::vector<std::string> out;
    for (auto& line : lines()) {
      if (line.find(part) != std::string::npos) out.push_back(line);
    }
    return out;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace sondex::testing
