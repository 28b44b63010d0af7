#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/test_platform.hpp"

namespace sondex::fakes {

/// What the fake server does with a query for one name.
struct FakeDnsReply {
  enum class Behaviour {
    kAnswer,         // the scripted response
    kSilent,         // no response at all
    kTruncateUdp,    // an empty truncated response over UDP, the full one over TCP
    kWrongId,        // the scripted response under another id
    kWrongQuestion,  // the scripted response for another question name
    kNoQuestion,     // the scripted response with an empty question section
  };

  Behaviour behaviour = Behaviour::kAnswer;
  int rcode = 0;
  std::vector<std::string> answer;     // master-file lines with absolute owners
  std::vector<std::string> authority;  // likewise
};

/// One query as the fake received it.
struct FakeDnsQuery {
  std::string name;  // lower case, absolute
  std::uint16_t type = 0;
  bool tcp = false;
  bool recursionDesired = false;
  std::uint16_t ednsPayload = 0;  // 0 without an EDNS option
};

/// A DNS server on a loopback address, UDP and TCP on the same free port, answering from a
/// script by query name; names without a script get NXDOMAIN with an SOA of TTL 300. Serves
/// from two threads of its own (UDP, TCP) until destroyed; scripts and the query log are guarded
/// by a mutex, so tests may change them while it runs.
class FakeDnsServer {
 public:
  explicit FakeDnsServer(std::string address = "127.0.0.1");
  ~FakeDnsServer();
  FakeDnsServer(const FakeDnsServer&) = delete;
  FakeDnsServer& operator=(const FakeDnsServer&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& address() const { return address_; }

  /// Scripts the reply for `name` (absolute, any case).
  void script(const std::string& name, FakeDnsReply reply);
  /// A NOERROR reply with these answer lines.
  void answer(const std::string& name, std::vector<std::string> lines);

  std::vector<FakeDnsQuery> queries() const;
  std::size_t queryCount(const std::string& name) const;
  std::size_t queryCount() const;

 private:
  std::vector<std::uint8_t> respond(const std::uint8_t* data, std::size_t size, bool tcp);
  void serveUdp(const std::stop_token& stop);
  void serveTcp(const std::stop_token& stop);

  std::string address_;
  std::uint16_t port_ = 0;
  testing::TestSocket udp_;
  testing::TestSocket tcp_;
  mutable std::mutex mutex_;
  std::map<std::string, FakeDnsReply> scripts_;  // guarded by mutex_
  std::vector<FakeDnsQuery> queries_;            // guarded by mutex_
  std::jthread udpThread_;
  std::jthread tcpThread_;
};

}  // namespace sondex::fakes
