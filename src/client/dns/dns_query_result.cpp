#include "client/dns/dns_query_result.hpp"

namespace sondex::client::dns {

DnsQueryResult DnsQueryResult::exception(std::string domain, std::int32_t type,
                                         const std::exception_ptr& failure) {
  std::optional<std::string> message;
  try {
    // A null pointer throws nothing here, so the message stays absent; an exception not derived
    // from std::exception ends the same way in the catch-all.
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    if (*e.what() != '\0') message = e.what();
  } catch (...) {
  }
  return DnsQueryResult(std::move(domain), type, kUnrecoverable, std::move(message), {});
}

std::string DnsQueryResult::toString() const {
  std::string text = "DnsQueryResult[domain=" + domain_ + ", type=" + std::to_string(type_) +
                     ", result=" + std::to_string(result_) + ", error=" + error_.value_or("null") +
                     ", answers=[";
  for (std::size_t i = 0; i < answers_.size(); ++i) {
    if (i > 0) text += ", ";
    text += answers_[i].toString();
  }
  // The first bracket closes the answer list, the second the whole result.
  return text + "]]";
}

void to_json(json::OrderedJson& out, const DnsQueryResult& result) {
  out = json::OrderedJson::object();
  out["domain"] = result.domain();
  out["type"] = result.type();
  out["result"] = result.result();
  json::putIfPresent(out, "error", result.error());
  json::OrderedJson answers = json::OrderedJson::array();
  for (const auto& record : result.answers()) answers.push_back(record);
  out["answers"] = std::move(answers);
  out["successful"] = result.isSuccessful();
}

}  // namespace sondex::client::dns
