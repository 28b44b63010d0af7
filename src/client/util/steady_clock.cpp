/*
 * Implements the clock interface on std::chrono::steady_clock, with one stateless instance shared
 * by the process and created at the first call of system().
 */
#include "client/util/steady_clock.hpp"

namespace sondex::client::util {
namespace {

class SystemSteadyClock final : public SteadyClock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  void waitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                 TimePoint deadline) override {
    wake.wait_until(lock, deadline);
  }
};

}  // namespace

SteadyClock& SteadyClock::system() {
  static SystemSteadyClock clock;
  return clock;
}

}  // namespace sondex::client::util
