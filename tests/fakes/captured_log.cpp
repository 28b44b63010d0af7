#include "fakes/captured_log.hpp"

#include <spdlog/pattern_formatter.h>

#include "client/util/log/log_format.hpp"
#include "client/util/log/logger.hpp"
#include "fakes/await_condition.hpp"

namespace sondex::testing {

// The ring keeps the newest 4096 lines; older ones drop out and no longer count in matching().
CapturedLog::CapturedLog() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096)) {
  // The empty end-of-line string keeps a newline from being appended to each captured line.
  sink_->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "%l|%n|%v", spdlog::pattern_time_type::local, std::string()));
  client::util::logSinks().add_sink(sink_);
}

CapturedLog::~CapturedLog() { client::util::logSinks().remove_sink(sink_); }

std::vector<std::string> CapturedLog::lines() const {
  std::vector<std::string> out = sink_->last_formatted();
  const std::string_view end = client::util::kLogLineEnd;
  if (end == "\n") return out;
  for (auto& line : out) {
    for (std::size_t at = 0; (at = line.find(end, at)) != std::string::npos; ++at) {
      line.replace(at, end.size(), "\n");
    }
  }
  return out;
}

std::vector<std::string> CapturedLog::matching(std::string_view text) const {
  std::vector<std::string> out;
  for (auto& line : lines()) {
    if (line.find(text) != std::string::npos) out.push_back(line);
  }
  return out;
}

std::vector<std::chrono::system_clock::time_point> CapturedLog::timesOf(
    std::string_view text) const {
  std::vector<std::chrono::system_clock::time_point> out;
  for (const auto& message : sink_->last_raw()) {
    std::string_view payload(message.payload.data(), message.payload.size());
    if (payload.find(text) != std::string_view::npos) out.push_back(message.time);
  }
  return out;
}

bool CapturedLog::waitFor(std::string_view text, std::size_t times,
                          std::chrono::milliseconds timeout) const {
  return awaitCondition([&] { return matching(text).size() >= times; }, timeout);
}

}  // namespace sondex::testing
