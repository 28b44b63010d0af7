#include "client/http/timing.hpp"

#include <fmt/format.h>

#include <chrono>

namespace sondex::client::http {

std::string Timing::convertToMillis(std::int64_t nanos) {
  std::int64_t micros = nanos / 1000;  // C++ division truncates toward zero
  bool negative = micros < 0;
  // |micros| fits: |INT64_MIN / 1000| is far below INT64_MAX.
  std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-micros) : static_cast<std::uint64_t>(micros);
  // Hundredths of a millisecond are tens of microseconds; round the dropped digit half-up.
  std::uint64_t hundredths = magnitude / 10 + (magnitude % 10 >= 5 ? 1 : 0);
  std::uint64_t whole = hundredths / 100;
  std::uint64_t fraction = hundredths % 100;
  return fmt::format("{}{}.{:02}", negative && hundredths != 0 ? "-" : "", whole, fraction);
}

std::int64_t Timing::now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
  return ns == 0 ? 1 : static_cast<std::int64_t>(ns);
}

void to_json(json::OrderedJson& out, const Timing& timing) {
  out = json::OrderedJson::object();
  out["callCost"] = timing.callCost();
  out["dnsCost"] = timing.dnsCost();
  out["connectCost"] = timing.connectCost();
  out["requestCost"] = timing.requestCost();
  out["responseCost"] = timing.responseCost();
}

}  // namespace sondex::client::http
