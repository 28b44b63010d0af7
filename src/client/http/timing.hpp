#pragma once

#include <cstdint>
#include <string>

#include "client/json/json_fields.hpp"

namespace sondex::client::http {

/// The phase stamps of one probe call: readings of the monotonic clock in nanoseconds, 0 for an
/// event that was not seen. Written by the listener on the thread that runs the call, read by the
/// probe on that same thread once the call is over. Compared by identity only.
class Timing {
 public:
  /// The divisor from microseconds to milliseconds.
  static constexpr std::int64_t kThousand = 1000;

  std::int64_t callStart = 0;
  std::int64_t dnsStart = 0;
  std::int64_t dnsEnd = 0;
  std::int64_t connectStart = 0;
  std::int64_t connectEnd = 0;
  std::int64_t requestStart = 0;
  std::int64_t requestEnd = 0;
  std::int64_t responseStart = 0;
  std::int64_t responseEnd = 0;
  std::int64_t callEnd = 0;

  std::string callCost() const { return cost(callStart, callEnd); }
  std::string dnsCost() const { return cost(dnsStart, dnsEnd); }
  std::string connectCost() const { return cost(connectStart, connectEnd); }
  std::string requestCost() const { return cost(requestStart, requestEnd); }
  std::string responseCost() const { return cost(responseStart, responseEnd); }

  /// Nanoseconds as milliseconds text: whole microseconds (truncated toward zero), then
  /// milliseconds rounded half away from zero to two places, e.g. 12345678 -> "12.35".
  static std::string convertToMillis(std::int64_t nanos);

  /// The current monotonic clock reading in nanoseconds, never 0.
  static std::int64_t now();

 private:
  // An end that was never stamped (a failed connection attempt followed by a retry on another
  // connection) or lies before its start would give a meaningless negative figure: "0.00".
  static std::string cost(std::int64_t start, std::int64_t end) {
    return end < start ? convertToMillis(0) : convertToMillis(end - start);
  }
};

/// The five cost texts, in the order callCost, dnsCost, connectCost, requestCost, responseCost.
void to_json(json::OrderedJson& out, const Timing& timing);

}  // namespace sondex::client::http
