#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "client/dns/dns_message.hpp"

namespace sondex::client::dns {

/// How one query ended at the transport.
enum class QueryStatus {
  kAnswered,      // a response that belongs to the query
  kNetworkError,  // no answer within the bound, unreachable server, or a rejected answer
};

struct QueryReply {
  QueryStatus status = QueryStatus::kNetworkError;
  DnsMessage message;  // when answered
};

/// The handle on one DNS server: its socket address and the query rules. Each `send` is one
/// standard query (recursion desired, EDNS(0) with a 1280-byte UDP payload) over UDP, repeated
/// over TCP when the UDP answer is truncated; each of the two waits at most `timeout` and nothing
/// is retried otherwise. An answer whose id, or whose question name, type or class, differs from
/// the query is rejected. Immutable: any number of threads may send through one resolver.
class DnsResolver {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{10000};
  static constexpr std::uint16_t kEdnsPayload = 1280;
  static constexpr std::uint16_t kDefaultPort = 53;

  DnsResolver(std::string address, std::uint16_t port,
              std::chrono::milliseconds timeout = kDefaultTimeout)
      : address_(std::move(address)), port_(port), timeout_(timeout) {}

  const std::string& address() const { return address_; }
  std::uint16_t port() const { return port_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

  QueryReply send(const DnsQuestion& question) const;

 private:
  std::string address_;  // IPv4 or IPv6 literal
  std::uint16_t port_;
  std::chrono::milliseconds timeout_;
};

/// The message of a DNS answer in wire form, decoded as `send` decodes what it receives;
/// nothing when ldns cannot read it.
std::optional<DnsMessage> decodeDnsMessage(const std::uint8_t* wire, std::size_t size);

}  // namespace sondex::client::dns
