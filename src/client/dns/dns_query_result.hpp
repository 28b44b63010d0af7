#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "client/dns/dns_record.hpp"
#include "client/json/json_fields.hpp"

namespace sondex::client::dns {

/// The outcome of one lookup: the domain text as the caller gave it, the type asked for, the
/// outcome code with its text, and the answer records on success. Immutable once made.
class DnsQueryResult {
 public:
  static constexpr std::int32_t kSuccessful = 0;
  static constexpr std::int32_t kUnrecoverable = 1;
  static constexpr std::int32_t kTryAgain = 2;
  static constexpr std::int32_t kHostNotFound = 3;
  static constexpr std::int32_t kTypeNotFound = 4;

  DnsQueryResult(std::string domain, std::int32_t type, std::int32_t result,
                 std::optional<std::string> error, std::vector<DnsRecord> answers)
      : domain_(std::move(domain)),
        type_(type),
        result_(result),
        error_(std::move(error)),
        answers_(std::move(answers)) {}

  /// The result of a lookup that raised `failure`: code 1, the failure's message as the text
  /// (absent when the message is empty) and no answers.
  static DnsQueryResult exception(std::string domain, std::int32_t type,
                                  const std::exception_ptr& failure);

  const std::string& domain() const { return domain_; }
  std::int32_t type() const { return type_; }
  std::int32_t result() const { return result_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::vector<DnsRecord>& answers() const { return answers_; }
  bool isSuccessful() const { return result_ == kSuccessful; }

  bool operator==(const DnsQueryResult&) const = default;

  /// "DnsQueryResult[domain=..., type=..., result=..., error=..., answers=[...]]".
  std::string toString() const;

 private:
  std::string domain_;
  std::int32_t type_;
  std::int32_t result_;
  std::optional<std::string> error_;
  std::vector<DnsRecord> answers_;
};

/// "domain", "type", "result", "error" (only when present), "answers" (record lines),
/// "successful".
void to_json(json::OrderedJson& out, const DnsQueryResult& result);

}  // namespace sondex::client::dns
