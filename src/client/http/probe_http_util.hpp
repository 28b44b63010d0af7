#pragma once

#include <memory>

#include "client/http/probe_http_client.hpp"
#include "client/http/probe_http_event_listener.hpp"

namespace sondex::client::http {

/// The one probe HTTP client of the process and its event listener, made together at first use
/// (once, even when several probes start at the same moment) and never closed.
class ProbeHttpUtil {
 public:
  static ProbeHttpEventListener& eventListener();
  static ProbeHttpClient& client();

  /// The call's `Timing`, taken out of the listener; null when it holds none.
  static std::shared_ptr<Timing> getTimingAndRemove(const ProbeHttpClient::Call& call) {
    return eventListener().getTimingAndRemove(&call);
  }
  static void removeTiming(const ProbeHttpClient::Call& call) {
    eventListener().getTimingAndRemove(&call);
  }
};

}  // namespace sondex::client::http
