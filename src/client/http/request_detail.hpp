#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "client/http/timing.hpp"
#include "client/json/json_fields.hpp"
#include "config.hpp"

namespace sondex::client::http {

/// What the result document carries for one HTTP probe. A value owned by one thread at a time.
/// Equality and hash compare the `Timing` by identity.
class RequestResult {
 public:
  RequestResult() = default;
  RequestResult(std::shared_ptr<Timing> timing, bool requestSuccess, bool checkSuccess,
                std::optional<std::string> requestErrorMsg,
                std::optional<std::string> checkErrorMsg)
      : timing_(std::move(timing)),
        requestSuccess_(requestSuccess),
        checkSuccess_(checkSuccess),
        requestErrorMsg_(std::move(requestErrorMsg)),
        checkErrorMsg_(std::move(checkErrorMsg)) {}

  const std::shared_ptr<Timing>& getTiming() const { return timing_; }
  bool isRequestSuccess() const { return requestSuccess_; }
  bool isCheckSuccess() const { return checkSuccess_; }
  const std::optional<std::string>& getRequestErrorMsg() const { return requestErrorMsg_; }
  const std::optional<std::string>& getCheckErrorMsg() const { return checkErrorMsg_; }

  RequestResult& setTiming(std::shared_ptr<Timing> v) {
    timing_ = std::move(v);
    return *this;
  }
  RequestResult& setRequestSuccess(bool v) {
    requestSuccess_ = v;
    return *this;
  }
  RequestResult& setCheckSuccess(bool v) {
    checkSuccess_ = v;
    return *this;
  }
  RequestResult& setRequestErrorMsg(std::optional<std::string> v) {
    requestErrorMsg_ = std::move(v);
    return *this;
  }
  RequestResult& setCheckErrorMsg(std::optional<std::string> v) {
    checkErrorMsg_ = std::move(v);
    return *this;
  }

  bool operator==(const RequestResult&) const = default;
  std::size_t hash() const;
  /// "RequestResult(timing=sondex::client::http::Timing@0x..., requestSuccess=true, ...)".
  std::string toString() const;

 private:
  std::shared_ptr<Timing> timing_;
  bool requestSuccess_ = false;
  bool checkSuccess_ = false;
  std::optional<std::string> requestErrorMsg_;
  std::optional<std::string> checkErrorMsg_;
};

/// The outcome of one HTTP probe together with the definition it ran. `request` points at the
/// definition that `RequestService::execute` was given (the round's configuration snapshot),
/// which must outlive the detail. Owned by the probe's thread until the round takes it.
class RequestDetail {
 public:
  const sondex::Request* getRequest() const { return request_; }
  const std::shared_ptr<Timing>& getTiming() const { return timing_; }
  bool isRequestSuccess() const { return requestSuccess_; }
  bool isCheckSuccess() const { return checkSuccess_; }
  const std::optional<std::string>& getRequestErrorMsg() const { return requestErrorMsg_; }
  const std::optional<std::string>& getCheckErrorMsg() const { return checkErrorMsg_; }

  RequestDetail& setRequest(const sondex::Request* v) {
    request_ = v;
    return *this;
  }
  RequestDetail& setTiming(std::shared_ptr<Timing> v) {
    timing_ = std::move(v);
    return *this;
  }
  RequestDetail& setRequestSuccess(bool v) {
    requestSuccess_ = v;
    return *this;
  }
  RequestDetail& setCheckSuccess(bool v) {
    checkSuccess_ = v;
    return *this;
  }
  RequestDetail& setRequestErrorMsg(std::optional<std::string> v) {
    requestErrorMsg_ = std::move(v);
    return *this;
  }
  RequestDetail& setCheckErrorMsg(std::optional<std::string> v) {
    checkErrorMsg_ = std::move(v);
    return *this;
  }

  /// A new result with this detail's timing, flags and messages.
  RequestResult toResult() const {
    return RequestResult(timing_, requestSuccess_, checkSuccess_, requestErrorMsg_, checkErrorMsg_);
  }

  /// Value equality; the definitions compare by value, the `Timing` by identity.
  bool operator==(const RequestDetail& other) const;
  std::size_t hash() const;
  std::string toString() const;

 private:
  const sondex::Request* request_ = nullptr;
  std::shared_ptr<Timing> timing_;
  bool requestSuccess_ = false;
  bool checkSuccess_ = false;
  std::optional<std::string> requestErrorMsg_;
  std::optional<std::string> checkErrorMsg_;
};

/// Members in order `timing` (when a response was read), `requestSuccess`, `checkSuccess`,
/// `requestErrorMsg`, `checkErrorMsg` (each only when set).
void to_json(json::OrderedJson& out, const RequestResult& result);

}  // namespace sondex::client::http

template <>
struct std::hash<sondex::client::http::RequestResult> {
  std::size_t operator()(const sondex::client::http::RequestResult& r) const { return r.hash(); }
};
template <>
struct std::hash<sondex::client::http::RequestDetail> {
  std::size_t operator()(const sondex::client::http::RequestDetail& d) const { return d.hash(); }
};
