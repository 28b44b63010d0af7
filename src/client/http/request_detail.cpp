/*
 * Gives the two probe outcome types their equality, hash, text and JSON forms. A RequestDetail
 * compares and hashes its definition by value and leaves the remaining five fields to code shared
 * with RequestResult, so both types treat them alike. The Timing counts by pointer in equality,
 * hash and text, while the JSON form writes its content.
 */
#include "client/http/request_detail.hpp"

#include <fmt/format.h>

#include <functional>

namespace sondex::client::http {
namespace {

// Prints the address rather than the stamps, so two details print the same timing text just when
// they share one Timing object.
std::string timingText(const std::shared_ptr<Timing>& timing) {
  return timing ? fmt::format("sondex::client::http::Timing@{}",
                              static_cast<const void*>(timing.get()))
                : "null";
}

std::string optionalText(const std::optional<std::string>& v) { return v ? *v : "null"; }

// Order matters: from seed 1, adding 2 then 3 gives (31 + 2) * 31 + 3 = 1026, while 3 then 2 gives
// 1056.
void combine(std::size_t& seed, std::size_t value) { seed = seed * 31 + value; }

// Covers the same fields as equality, so equal objects hash alike; a field added to one must be
// added to the other. An absent message contributes 0.
std::size_t hashFields(const std::shared_ptr<Timing>& timing, bool requestSuccess,
                       bool checkSuccess, const std::optional<std::string>& requestErrorMsg,
                       const std::optional<std::string>& checkErrorMsg) {
  std::size_t seed = 1;
  combine(seed, std::hash<const void*>{}(timing.get()));
  combine(seed, requestSuccess ? 1231 : 1237);
  combine(seed, checkSuccess ? 1231 : 1237);
  combine(seed, requestErrorMsg ? std::hash<std::string>{}(*requestErrorMsg) : 0);
  combine(seed, checkErrorMsg ? std::hash<std::string>{}(*checkErrorMsg) : 0);
  return seed;
}

}  // namespace

std::size_t RequestResult::hash() const {
  return hashFields(timing_, requestSuccess_, checkSuccess_, requestErrorMsg_, checkErrorMsg_);
}

std::string RequestResult::toString() const {
  return fmt::format(
      "RequestResult(timing={}, requestSuccess={}, checkSuccess={}, requestErrorMsg={}, "
      "checkErrorMsg={})",
      timingText(timing_), requestSuccess_, checkSuccess_, optionalText(requestErrorMsg_),
      optionalText(checkErrorMsg_));
}

// The same pointer, or two null ones, match at once; otherwise both must be set before the
// definitions are compared by value. One null and one set pointer are unequal.
bool RequestDetail::operator==(const RequestDetail& other) const {
  bool sameRequest =
      request_ == other.request_ ||
      (request_ != nullptr && other.request_ != nullptr && *request_ == *other.request_);
  return sameRequest && toResult() == other.toResult();
}

std::size_t RequestDetail::hash() const {
  // The definition has no hash of its own; its text form is consistent with its equality.
  std::size_t seed = request_ ? std::hash<std::string>{}(request_->toString()) : 0;
  combine(seed,
          hashFields(timing_, requestSuccess_, checkSuccess_, requestErrorMsg_, checkErrorMsg_));
  return seed;
}

std::string RequestDetail::toString() const {
  return fmt::format(
      "RequestDetail(request={}, timing={}, requestSuccess={}, checkSuccess={}, "
      "requestErrorMsg={}, checkErrorMsg={})",
      request_ ? request_->toString() : "null", timingText(timing_), requestSuccess_, checkSuccess_,
      optionalText(requestErrorMsg_), optionalText(checkErrorMsg_));
}

void to_json(json::OrderedJson& out, const RequestResult& result) {
  out = json::OrderedJson::object();
  // Without a timing the member is left out, not written as null.
  if (result.getTiming()) out["timing"] = *result.getTiming();
  out["requestSuccess"] = result.isRequestSuccess();
  out["checkSuccess"] = result.isCheckSuccess();
  json::putIfPresent(out, "requestErrorMsg", result.getRequestErrorMsg());
  json::putIfPresent(out, "checkErrorMsg", result.getCheckErrorMsg());
}

}  // namespace sondex::client::http
