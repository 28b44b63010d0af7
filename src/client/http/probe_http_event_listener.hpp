#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "client/http/timing.hpp"

namespace sondex::client::http {

/// Writes the phase stamps of every probe call into a `Timing` kept per call. Events of one call
/// arrive on the thread that runs it; calls on other threads share only the map, so the map is
/// locked and the stamps themselves are not.
class ProbeHttpEventListener {
 public:
  /// Identifies a call; only its address is used.
  using CallId = const void*;

  void callStart(CallId call);
  void dnsStart(CallId call) { stamp(call, &Timing::dnsStart); }
  void dnsEnd(CallId call) { stamp(call, &Timing::dnsEnd); }
  void connectStart(CallId call) { stamp(call, &Timing::connectStart); }
  void connectEnd(CallId call) { stamp(call, &Timing::connectEnd); }
  void requestHeadersStart(CallId call) { stamp(call, &Timing::requestStart); }
  void requestHeadersEnd(CallId call) { stamp(call, &Timing::requestEnd); }
  void requestBodyEnd(CallId call) { stamp(call, &Timing::requestEnd); }
  void responseHeadersStart(CallId call) { stamp(call, &Timing::responseStart); }
  void responseHeadersEnd(CallId call) { stamp(call, &Timing::responseEnd); }
  void responseBodyEnd(CallId call) { stamp(call, &Timing::responseEnd); }
  void callEnd(CallId call) { stamp(call, &Timing::callEnd); }

  /// The call's `Timing`, taken out of the map; null when the map holds none for it.
  std::shared_ptr<Timing> getTimingAndRemove(CallId call);
  /// Number of calls whose `Timing` is still held.
  std::size_t size() const;

 private:
  void stamp(CallId call, std::int64_t Timing::*field);

  mutable std::mutex mutex_;
  std::unordered_map<CallId, std::shared_ptr<Timing>> timings_;  // guarded by mutex_
};

}  // namespace sondex::client::http
