/*
 * Keeps one Timing per tracked call in a map keyed by the call's address: callStart inserts it,
 * stamp writes the current time into one of its fields, and getTimingAndRemove hands it over and
 * ends the tracking.
 */
#include "client/http/probe_http_event_listener.hpp"

namespace sondex::client::http {

void ProbeHttpEventListener::callStart(CallId call) {
  auto timing = std::make_shared<Timing>();
  Timing* raw = timing.get();
  {
    std::lock_guard lock(mutex_);
    timings_[call] = std::move(timing);
  }
  // Only this call's thread touches the stamps, so they are written outside the lock.
  raw->callStart = Timing::now();
}

// An unknown call is ignored, so events before callStart or after removal leave no trace.
void ProbeHttpEventListener::stamp(CallId call, std::int64_t Timing::*field) {
  Timing* timing = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto it = timings_.find(call);
    if (it == timings_.end()) return;
    timing = it->second.get();
  }
  timing->*field = Timing::now();
}

std::shared_ptr<Timing> ProbeHttpEventListener::getTimingAndRemove(CallId call) {
  std::lock_guard lock(mutex_);
  auto it = timings_.find(call);
  if (it == timings_.end()) return nullptr;
  auto timing = std::move(it->second);
  timings_.erase(it);
  return timing;
}

std::size_t ProbeHttpEventListener::size() const {
  std::lock_guard lock(mutex_);
  return timings_.size();
}

}  // namespace sondex::client::http
