#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sondex::testing {

/// One scripted HTTP answer that a test may change between requests; handlers of the fake
/// server threads read it under its lock.
class ScriptedAnswer {
 public:
  struct Answer {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
  };

  using Headers = std::vector<std::pair<std::string, std::string>>;
  static constexpr const char* kJson = "application/json; charset=utf-8";

  void set(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  void set(std::string body, Headers headers = {}, int status = 200,
           std::string contentType = kJson) {
    set(Answer{status, std::move(contentType), std::move(body), std::move(headers)});
  }

  /// A handler that writes the current answer.
  httplib::Server::Handler handler() {
    return [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.status = answer_.status;
      for (const auto& [name, value] : answer_.headers) res.set_header(name, value);
      res.body = answer_.body;
      if (!answer_.contentType.empty()) res.set_header("Content-Type", answer_.contentType);
    };
  }

 private:
  std::mutex mutex_;
  Answer answer_;  // guarded by mutex_
};

}  // namespace sondex::testing
