#pragma once

#include <chrono>
#include <thread>

namespace sondex::testing {

/// True once `condition` holds, checked every millisecond; false after `limit` of real time. For
/// states that no event announces, such as an executor that has run everything due.
template <typename Condition>
bool awaitCondition(Condition condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace sondex::testing
