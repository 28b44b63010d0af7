#pragma once

#include <optional>
#include <string>

#include "client/ip/ip_query.hpp"

namespace sondex::testing {

/// An IP-information provider with a scripted answer that counts how often it is asked.
/// For one test thread.
class FakeIpQuery : public client::ip::IpQuery {
 public:
  FakeIpQuery(std::string name, int order, std::optional<client::ip::IpDetail> scripted)
      : answer(std::move(scripted)), name_(std::move(name)), order_(order) {}

  int getOrder() const override { return order_; }
  std::string providerName() const override { return name_; }
  bool isAvailable() override { return available; }
  using IpQuery::get;
  std::optional<client::ip::IpDetail> get(const std::optional<std::string>& ip) override {
    ++calls;
    lastIp = ip;
    return answer;
  }

  std::optional<client::ip::IpDetail> answer;
  bool available = true;
  int calls = 0;
  std::optional<std::string> lastIp;

 private:
  std::string name_;
  int order_;
};

}  // namespace sondex::testing
