/*
 * Turns a configured probe definition into one HTTP call and the answer into a `RequestDetail`.
 * `execute` builds the request before its try block, so a definition that cannot be sent throws
 * before the call runs. The call goes through the client shared by `ProbeHttpUtil`, and its timing
 * is taken out of the shared listener whether the call succeeds or fails. `firstFailedCheck` then
 * judges the answer, and its message marks the check as failed while the request still counts as
 * successful. An `HttpIoException` ends up in the detail; other exceptions reach the caller.
 */
#include "client/http/request_service.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "client/http/probe_http_util.hpp"
#include "client/json/json_path.hpp"
#include "client/json/json_value.hpp"
#include "client/util/charset.hpp"
#include "client/util/exceptions.hpp"
#include "client/util/log/logger.hpp"
#include "client/util/text.hpp"

namespace sondex::client::http {
namespace {

constexpr auto log = util::namedLogger<"com.zov.sondex.client.http.RequestService">;

// `substr` clamps to the text's length, so a text shorter than the prefix is compared whole and
// does not match.
bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return util::equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// WebSocket URLs are probed as their HTTP counterparts.
std::string httpUrl(const std::string& url) {
  if (startsWithIgnoreCase(url, "ws:")) return "http:" + url.substr(3);
  if (startsWithIgnoreCase(url, "wss:")) return "https:" + url.substr(4);
  return url;
}

std::string orNull(const std::optional<std::string>& v) { return v ? *v : "null"; }

// The first failed check's message, or nothing when every check passes.
std::optional<std::string> firstFailedCheck(const sondex::Request& request,
                                            const HttpResponse& response, const std::string& body) {
  if (const auto& code = request.getRspCodeConstraint(); code && *code != response.code()) {
    return fmt::format("预期响应码为 {}，实际响应码为：{}，不匹配，判定接口请求失败", *code,
                       response.code());
  }
  if (const auto& headers = request.getRspHeadersConstraint(); headers && !headers->empty()) {
    for (const auto& [name, expected] : *headers) {
      auto actual = response.headers().get(name);
      // "*" accepts any value, but the header must still be present; other values must match
      // exactly, including case.
      bool pass = actual && (expected == *actual || expected == "*");
      if (!pass) {
        return fmt::format("预期响应头 {} 的值为 {}，实际响应头值为：{}，不匹配，判定接口请求失败",
                           name, expected, orNull(actual));
      }
    }
  }
  // Without body checks nothing is parsed, so a non-JSON answer passes. `execute` keeps the body
  // under the same condition; the two must stay in step.
  if (const auto& checks = request.getRspBodyConstraint(); checks && !checks->empty()) {
    auto contentType = response.headers().get("Content-Type");
    json::JsonValue document;
    try {
      document =
          json::parseJson(util::Charsets::sanitizeUtf8(body), json::JsonReadOptions::permissive());
    } catch (const json::JsonParseError&) {
      return fmt::format(
          "预期响应体为 JSON，实际响应体解析失败，判定接口请求失败。响应头 Content-Type 为：{}",
          orNull(contentType));
    }
    for (const auto& check : *checks) {
      const auto& pathText = check.getJsonPath();
      if (!pathText || pathText->empty()) {
        // Thrown only when this check is reached: an earlier mismatch returns first and hides the
        // faulty definition.
        throw std::invalid_argument("the JSONPath of a body check must not be absent or empty");
      }
      auto path = json::JsonPath::compile(*pathText);
      auto actual = path.readText(document);
      const auto& expected = check.getValue();
      if (!expected) {
        throw std::invalid_argument(
            fmt::format("the body check of {} has no expected value", *pathText));
      }
      bool pass = actual && (*expected == *actual || *expected == "*");
      if (!pass) {
        return fmt::format("预期响应体 {} 的值为 {}，实际响应体值为：{}，不匹配，判定接口请求失败",
                           *pathText, *expected, orNull(actual));
      }
    }
  }
  return std::nullopt;
}

}  // namespace

RequestDetail RequestService::execute(const sondex::Request& request) const {
  // Turn the definition into a request; whatever fails here is the definition's fault.
  const auto& contentType = request.getContentType();
  // A body without a content type is not sent, and a content type without a body is dropped too.
  bool sendsBody = request.getBody() && contentType && !contentType->empty();
  if (!request.getUrl()) throw std::invalid_argument("the request URL must not be absent");
  std::vector<HttpHeaders::Entry> headers;
  if (const auto& h = request.getHeaders()) {
    for (const auto& [name, value] : *h) headers.emplace_back(name, value);
  }
  HttpRequest httpRequest = HttpRequest::create(
      request.getMethod().value_or(""), httpUrl(*request.getUrl()), headers,
      sendsBody ? request.getBody() : std::nullopt, sendsBody ? *contentType : std::string());
  // A copy, because `limits_` is shared by concurrent calls.
  CallLimits limits = limits_;
  const auto& checks = request.getRspBodyConstraint();
  limits.keepBody = checks && !checks->empty();
  auto call = ProbeHttpUtil::client().newCall(std::move(httpRequest), limits);

  RequestDetail detail;
  detail.setRequest(&request);
  try {
    HttpResponse response = call->execute();
    detail.setRequestSuccess(true).setCheckSuccess(true);
    // Read to its end whether checks need it or not; kept only when they do.
    const std::string& body = response.body();
    // Taken before the checks, which may throw; the removal in the handler below then finds
    // nothing left.
    detail.setTiming(ProbeHttpUtil::getTimingAndRemove(*call));
    if (auto failed = firstFailedCheck(request, response, body)) {
      detail.setCheckSuccess(false).setCheckErrorMsg(std::move(failed));
    }
    return detail;
  } catch (const HttpIoException&) {
    ProbeHttpUtil::removeTiming(*call);
    // The URL can be dereferenced: its absence was ruled out before the call was made.
    log().error(std::current_exception(), "请求 {} 失败", *request.getUrl());
    detail.setRequestSuccess(false).setRequestErrorMsg(
        util::Exceptions::extract(std::current_exception()));
    return detail;
  } catch (...) {
    ProbeHttpUtil::removeTiming(*call);  // no entry may outlive its call
    throw;
  }
}

}  // namespace sondex::client::http
