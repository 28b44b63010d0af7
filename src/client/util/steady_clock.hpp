#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sondex::client::util {

/// The monotonic clock that timers measure intervals with, and the one way they wait on it.
/// Injected so that tests drive time by hand; the system instance is safe from any thread.
class SteadyClock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~SteadyClock() = default;

  virtual TimePoint now() const = 0;

  /// Blocks on `wake`, whose mutex `lock` holds, until `deadline` on this clock has come or
  /// `wake` is notified. May return early; callers re-check their condition.
  virtual void waitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                         TimePoint deadline) = 0;

  /// The process's real monotonic clock.
  static SteadyClock& system();
};

}  // namespace sondex::client::util
