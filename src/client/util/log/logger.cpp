#include "client/util/log/logger.hpp"

#include <map>
#include <mutex>
#include <vector>

#include "client/util/exceptions.hpp"
#include "client/util/log/log_format.hpp"

namespace sondex::client::util {
namespace {

struct Registry {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks =
      std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::map<std::string, spdlog::level::level_enum, std::less<>> levels{{"", spdlog::level::info}};
  std::vector<std::weak_ptr<spdlog::logger>> loggers;  // guarded by mutex

  spdlog::level::level_enum levelFor(std::string_view name) const {
    auto best = spdlog::level::info;
    std::size_t bestLength = 0;
    for (const auto& [prefix, level] : levels) {
      bool matches =
          prefix.empty() || name == prefix ||
          (name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == '.');
      if (matches && (prefix.size() >= bestLength)) {
        best = level;
        bestLength = prefix.size();
      }
    }
    return best;
  }
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: loggers are used until exit
  return *r;
}

}  // namespace

Logger::Logger(std::string name) {
  auto& r = registry();
  impl_ = std::make_shared<spdlog::logger>(std::move(name), r.sinks);
  std::lock_guard lock(r.mutex);
  impl_->set_level(r.levelFor(impl_->name()));
  r.loggers.push_back(impl_);
}

void Logger::withError(spdlog::level::level_enum level, const std::exception_ptr& e,
                       const std::string& message) const {
  if (!impl_->should_log(level)) return;
  std::string text = message;
  if (e) {
    // The description's lines end in CR LF; the log's lines end as the platform's do, and the
    // layout itself ends the last one.
    std::string description = Exceptions::describe(e);
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r')) {
      description.pop_back();
    }
    const std::string_view eol = kLogLineEnd;
    text.append(eol).append(eol);
    for (std::size_t start = 0;;) {
      std::size_t end = description.find("\r\n", start);
      text.append(description, start, end == std::string::npos ? end : end - start);
      if (end == std::string::npos) break;
      text.append(eol);
      start = end + 2;
    }
  }
  impl_->log(level, "{}", text);
}

spdlog::sinks::dist_sink_mt& logSinks() { return *registry().sinks; }

void setLogLevel(std::string_view prefix, spdlog::level::level_enum level) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.levels[std::string(prefix)] = level;
  std::erase_if(r.loggers, [](const auto& w) { return w.expired(); });
  for (const auto& w : r.loggers) {
    if (auto l = w.lock()) l->set_level(r.levelFor(l->name()));
  }
}

}  // namespace sondex::client::util
