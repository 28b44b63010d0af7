#pragma once

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace sondex::client::util {

/// A named logger ("com.zov.sondex.client.service.ConfigService") with "{}" placeholders.
/// Every logger writes to the one process-wide sink set of `logSinks()`; the log set-up fills it
/// (console, rolling file) and tests add a capturing sink. Safe to use from any thread.
class Logger {
 public:
  explicit Logger(std::string name);

  const std::string& name() const { return impl_->name(); }
  bool isDebugEnabled() const { return impl_->should_log(spdlog::level::debug); }

  template <class... A>
  void debug(fmt::format_string<A...> f, A&&... a) const {
    impl_->debug(f, std::forward<A>(a)...);
  }
  template <class... A>
  void info(fmt::format_string<A...> f, A&&... a) const {
    impl_->info(f, std::forward<A>(a)...);
  }
  template <class... A>
  void warn(fmt::format_string<A...> f, A&&... a) const {
    impl_->warn(f, std::forward<A>(a)...);
  }
  template <class... A>
  void error(fmt::format_string<A...> f, A&&... a) const {
    impl_->error(f, std::forward<A>(a)...);
  }
  /// An error line followed by an empty line and the error's printed description.
  template <class... A>
  void error(const std::exception_ptr& e, fmt::format_string<A...> f, A&&... a) const {
    withError(spdlog::level::err, e, fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void warn(const std::exception_ptr& e, fmt::format_string<A...> f, A&&... a) const {
    withError(spdlog::level::warn, e, fmt::format(f, std::forward<A>(a)...));
  }

  spdlog::logger& raw() const { return *impl_; }

 private:
  void withError(spdlog::level::level_enum level, const std::exception_ptr& e,
                 const std::string& message) const;

  std::shared_ptr<spdlog::logger> impl_;
};

/// The sinks shared by every `Logger`.
spdlog::sinks::dist_sink_mt& logSinks();

/// Sets the level of every logger whose name is `prefix` or starts with `prefix` + ".";
/// the longest configured prefix wins. An empty prefix is the root level (INFO by default).
void setLogLevel(std::string_view prefix, spdlog::level::level_enum level);

}  // namespace sondex::client::util
