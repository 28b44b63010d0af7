// ldns builds and parses the fake's packets; like the product code, it is kept to this one
// file with <stdbool.h> first.
#include <stdbool.h>
// clang-format off
#include <ldns/ldns.h>
// clang-format on

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "fakes/fake_dns_server.hpp"

namespace sondex::fakes {
namespace {

constexpr std::chrono::milliseconds kPollStep{20};

// The name in ldns's presentation form, lower case, so that scripts and queries meet whatever
// escapes either was written with.
std::string lowerName(std::string name) {
  // Makes the name absolute first: "Example.Test" ends up as "example.test.". A name that ldns
  // cannot parse skips the conversion and is only lowercased.
  if (name.empty() || name.back() != '.') name += '.';
  if (ldns_rdf* parsed = ldns_dname_new_frm_str(name.c_str())) {
    char* text = ldns_rdf2str(parsed);
    name = text;
    std::free(text);
    ldns_rdf_deep_free(parsed);
  }
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

// The packet takes ownership of each pushed record. Lines are parsed when a reply is built, so a
// malformed one is reported then and not by script().
void pushRecords(ldns_pkt* packet, ldns_pkt_section section,
                 const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    ldns_rr* rr = nullptr;
    if (ldns_rr_new_frm_str(&rr, line.c_str(), 0, nullptr, nullptr) != LDNS_STATUS_OK) {
      throw std::invalid_argument("fake DNS server: bad record line: " + line);
    }
    ldns_pkt_push_rr(packet, section, rr);
  }
}

bool readFully(const testing::TestSocket& socket, std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    if (!socket.waitReadable(std::chrono::seconds(2))) return false;
    std::ptrdiff_t n = socket.recv(out + done, size - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

FakeDnsServer::FakeDnsServer(std::string address) : address_(std::move(address)) {
  // UDP takes a free port first; TCP on the same number may be taken, so try a few.
  for (int attempt = 0; attempt < 20 && !tcp_.valid(); ++attempt) {
    udp_ = testing::TestSocket::bindUdp(address_);
    port_ = udp_.localPort();
    try {
      tcp_ = testing::TestSocket::listenTcp(address_, port_);
    } catch (const std::runtime_error&) {
      udp_.close();
    }
  }
  if (!tcp_.valid()) throw std::runtime_error("fake DNS server: no free port for UDP and TCP");
  udpThread_ = std::jthread([this](std::stop_token stop) { serveUdp(stop); });
  tcpThread_ = std::jthread([this](std::stop_token stop) { serveTcp(stop); });
}

FakeDnsServer::~FakeDnsServer() {
  udpThread_.request_stop();
  tcpThread_.request_stop();
  if (udpThread_.joinable()) udpThread_.join();
  if (tcpThread_.joinable()) tcpThread_.join();
}

void FakeDnsServer::script(const std::string& name, FakeDnsReply reply) {
  std::lock_guard lock(mutex_);
  // A new script replaces the earlier one for the same name, in whatever case it was written.
  scripts_[lowerName(name)] = std::move(reply);
}

void FakeDnsServer::answer(const std::string& name, std::vector<std::string> lines) {
  FakeDnsReply reply;
  reply.answer = std::move(lines);
  script(name, std::move(reply));
}

std::vector<FakeDnsQuery> FakeDnsServer::queries() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

std::size_t FakeDnsServer::queryCount(const std::string& name) const {
  std::lock_guard lock(mutex_);
  std::string key = lowerName(name);
  return static_cast<std::size_t>(std::count_if(queries_.begin(), queries_.end(),
                                                [&](const auto& q) { return q.name == key; }));
}

std::size_t FakeDnsServer::queryCount() const {
  std::lock_guard lock(mutex_);
  return queries_.size();
}

// Builds the wire form of the reply to one query. An empty result tells the serving loops to send
// nothing; it covers unparsable packets, queries without a question, and kSilent.
std::vector<std::uint8_t> FakeDnsServer::respond(const std::uint8_t* data, std::size_t size,
                                                 bool tcp) {
  ldns_pkt* query = nullptr;
  if (ldns_wire2pkt(&query, data, size) != LDNS_STATUS_OK) return {};
  const ldns_rr* question = ldns_rr_list_rr(ldns_pkt_question(query), 0);
  if (question == nullptr) {
    ldns_pkt_free(query);
    return {};
  }
  char* owner = ldns_rdf2str(ldns_rr_owner(question));
  FakeDnsQuery seen{lowerName(owner), static_cast<std::uint16_t>(ldns_rr_get_type(question)), tcp,
                    ldns_pkt_rd(query), ldns_pkt_edns_udp_size(query)};
  std::free(owner);

  FakeDnsReply reply;
  {
    std::lock_guard lock(mutex_);
    // Logged before the behaviour is looked at, so queries that get no reply are counted too.
    queries_.push_back(seen);
    auto found = scripts_.find(seen.name);
    if (found != scripts_.end()) {
      // Copied under the lock, so a test can change the script while this reply is being built.
      reply = found->second;
    } else {
      reply.rcode = LDNS_RCODE_NXDOMAIN;
      // Resolvers cache a negative answer for the smaller of the SOA's TTL and its last field,
      // here min(300, 300) = 300 seconds.
      reply.authority = {"test. 300 IN SOA ns.test. admin.test. 1 3600 600 86400 300"};
    }
  }
  using Behaviour = FakeDnsReply::Behaviour;
  if (reply.behaviour == Behaviour::kSilent) {
    ldns_pkt_free(query);
    return {};
  }

  ldns_pkt* response = ldns_pkt_new();
  // The sum is cut to the 16-bit id, so 65535 becomes 0 and still differs from the query's id.
  ldns_pkt_set_id(response, ldns_pkt_id(query) + (reply.behaviour == Behaviour::kWrongId ? 1 : 0));
  ldns_pkt_set_qr(response, true);
  ldns_pkt_set_ra(response, true);
  ldns_pkt_set_rd(response, ldns_pkt_rd(query));
  ldns_pkt_set_rcode(response, static_cast<std::uint8_t>(reply.rcode));
  if (reply.behaviour == Behaviour::kWrongQuestion) {
    // Works on a clone because the question belongs to `query`, which is freed separately. The old
    // owner name is freed first, as setting a new one does not release it.
    ldns_rr* other = ldns_rr_clone(question);
    ldns_rdf* wrong = ldns_dname_new_frm_str("wrong-question.test.");
    ldns_rdf_deep_free(ldns_rr_owner(other));
    ldns_rr_set_owner(other, wrong);
    ldns_pkt_push_rr(response, LDNS_SECTION_QUESTION, other);
  } else if (reply.behaviour != Behaviour::kNoQuestion) {
    ldns_pkt_push_rr(response, LDNS_SECTION_QUESTION, ldns_rr_clone(question));
  }
  // The truncation flag with no records tells the client to ask again over TCP, where `tcp` is
  // true and the full records are sent.
  if (reply.behaviour == Behaviour::kTruncateUdp && !tcp) {
    ldns_pkt_set_tc(response, true);
  } else {
    pushRecords(response, LDNS_SECTION_ANSWER, reply.answer);
    pushRecords(response, LDNS_SECTION_AUTHORITY, reply.authority);
  }
  std::uint8_t* wire = nullptr;
  std::size_t wireSize = 0;
  std::vector<std::uint8_t> out;
  if (ldns_pkt2wire(&wire, response, &wireSize) == LDNS_STATUS_OK) {
    out.assign(wire, wire + wireSize);
  }
  std::free(wire);
  ldns_pkt_free(response);
  ldns_pkt_free(query);
  return out;
}

void FakeDnsServer::serveUdp(const std::stop_token& stop) {
  std::vector<std::uint8_t> buffer(65536);
  while (!stop.stop_requested()) {
    if (!udp_.waitReadable(kPollStep)) continue;
    testing::SocketPeer peer;
    std::ptrdiff_t n = udp_.recvFrom(buffer.data(), buffer.size(), peer);
    if (n <= 0) continue;
    std::vector<std::uint8_t> out = respond(buffer.data(), static_cast<std::size_t>(n), false);
    if (!out.empty()) udp_.sendTo(out.data(), out.size(), peer);
  }
}

void FakeDnsServer::serveTcp(const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    if (!tcp_.waitReadable(kPollStep)) continue;
    testing::TestSocket client = tcp_.accept();
    if (!client.valid()) continue;
    std::uint8_t prefix[2];
    if (!readFully(client, prefix, 2)) continue;
    std::vector<std::uint8_t> message(static_cast<std::size_t>(prefix[0] << 8 | prefix[1]));
    if (!readFully(client, message.data(), message.size())) continue;
    std::vector<std::uint8_t> out = respond(message.data(), message.size(), true);
    if (out.empty()) continue;
    std::string framed{static_cast<char>(out.size() >> 8), static_cast<char>(out.size() & 0xff)};
    framed.append(out.begin(), out.end());
    client.sendAll(framed);
  }
}

}  // namespace sondex::fakes
