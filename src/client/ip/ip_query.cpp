#include "client/ip/ip_query.hpp"

#include <chrono>

namespace sondex::client::ip {

std::int64_t systemWallClock() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A new provider's release time lies 1 ms in the past, so it is available at once.
PauseState::PauseState(WallClock clock) : clock_(std::move(clock)), releaseTime_(clock_() - 1) {}

bool PauseState::isAvailable() {
  if (available_.load()) return true;
  if (releaseTime_.load() < clock_()) available_.store(true);
  return available_.load();
}

void PauseState::pauseUntil(std::int64_t releaseTime) {
  releaseTime_.store(releaseTime);
  available_.store(false);
}

}  // namespace sondex::client::ip
