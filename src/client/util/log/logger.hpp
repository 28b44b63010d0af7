#pragma once

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

#include <algorithm>
#include <cstddef>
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

/// A logger name as a template argument: `namedLogger<"com.zov.sondex.client.ip.IpQueryService">`.
template <std::size_t N>
struct LoggerName {
  // Implicit, so that a string literal names the logger.
  constexpr LoggerName(const char (&name)[N]) { std::copy_n(name, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }

  char text[N];
};

/// The logger named `Name`, made at its first use (from any thread, also during static
/// initialisation) and never destroyed, so that code run at exit can still log through it.
/// A file names its logger once: `constexpr auto log = util::namedLogger<"com.zov....">;`.
template <LoggerName Name>
const Logger& namedLogger() {
  static const Logger* const logger = new Logger(std::string(Name.view()));
  return *logger;
}

/// The sinks shared by every `Logger`.
spdlog::sinks::dist_sink_mt& logSinks();

/// Sets the level of every logger whose name is `prefix` or starts with `prefix` + ".";
/// the longest configured prefix wins. An empty prefix is the root level (INFO by default).
void setLogLevel(std::string_view prefix, spdlog::level::level_enum level);

}  // namespace sondex::client::util
