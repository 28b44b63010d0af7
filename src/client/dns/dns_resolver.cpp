// The only file that sees ldns: its common.h defines `true`/`false` as macros under C++ unless
// <stdbool.h> came first, which breaks other headers in the same translation unit.
#include <stdbool.h>
// clang-format off
#include <ldns/ldns.h>
// clang-format on

#include <cstdlib>
#include <memory>

#include "client/dns/dns_resolver.hpp"

namespace sondex::client::dns {
namespace {

// These deleters let unique_ptr release ldns objects on every return path of send. The deep
// variant also frees what the resolver holds, such as its copy of the server address.
struct ResolverFree {
  void operator()(ldns_resolver* r) const { ldns_resolver_deep_free(r); }
};
struct PacketFree {
  void operator()(ldns_pkt* p) const { ldns_pkt_free(p); }
};
struct RdfFree {
  // Freeing the structure alone would leak its separately allocated data buffer.
  void operator()(ldns_rdf* d) const { ldns_rdf_deep_free(d); }
};
using ResolverPtr = std::unique_ptr<ldns_resolver, ResolverFree>;
using PacketPtr = std::unique_ptr<ldns_pkt, PacketFree>;
using RdfPtr = std::unique_ptr<ldns_rdf, RdfFree>;

// Expects a name field, whose data is a name in wire form. An InvalidDnsNameError raised here
// passes up through decode to send, which handles it.
DnsName nameOf(const ldns_rdf* rdf) {
  return DnsName::fromWire(ldns_rdf_data(rdf), ldns_rdf_size(rdf));
}

std::string rdfText(const ldns_rdf* rdf) {
  // ldns leaves `@ $ "` unescaped in names, so names are written by DnsName.
  if (ldns_rdf_get_type(rdf) == LDNS_RDF_TYPE_DNAME) return nameOf(rdf).toString();
  // The returned text is a malloc allocation owned by the caller, so it is copied and then
  // released with free. A field that cannot be converted becomes empty text.
  char* text = ldns_rdf2str(rdf);
  if (text == nullptr) return {};
  std::string out(text);
  std::free(text);
  return out;
}

// Joins the data fields with single spaces: an MX record with preference 10 and host
// mail.example.com. gives "10 mail.example.com.".
WireRecord decodeRecord(const ldns_rr* rr) {
  WireRecord record;
  record.owner = nameOf(ldns_rr_owner(rr));
  record.ttl = ldns_rr_ttl(rr);
  record.dclass = static_cast<std::uint16_t>(ldns_rr_get_class(rr));
  record.type = static_cast<std::uint16_t>(ldns_rr_get_type(rr));
  std::size_t count = ldns_rr_rd_count(rr);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) record.data += ' ';
    record.data += rdfText(ldns_rr_rdf(rr, i));
  }
  // The target is also kept as a name beside its text form. The count check covers a record that
  // carries no data fields.
  if ((record.type == DnsRecord::kTypeCname || record.type == DnsRecord::kTypeDname) &&
      count >= 1) {
    record.target = nameOf(ldns_rr_rdf(rr, 0));
  }
  // SOA data ends with its seventh field, the minimum, so index 6 may be read only when at least
  // seven fields are there.
  if (record.type == DnsRecord::kTypeSoa && count >= 7) {
    record.soaMinimum = ldns_rdf2native_int32(ldns_rr_rdf(rr, 6));
  }
  return record;
}

std::vector<WireRecord> decodeSection(const ldns_rr_list* list) {
  std::vector<WireRecord> out;
  // A null list counts as an empty section.
  std::size_t count = list ? ldns_rr_list_rr_count(list) : 0;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(decodeRecord(ldns_rr_list_rr(list, i)));
  return out;
}

DnsMessage decode(const ldns_pkt* packet) {
  DnsMessage message;
  message.id = ldns_pkt_id(packet);
  // The response code is split: the header holds the low 4 bits and EDNS the upper 8. Header 0
  // with extended part 1 gives 0 | (1 << 4) = 16.
  message.rcode = static_cast<int>(ldns_pkt_get_rcode(packet)) |
                  (static_cast<int>(ldns_pkt_edns_extended_rcode(packet)) << 4);
  message.truncated = ldns_pkt_tc(packet);
  const ldns_rr_list* questions = ldns_pkt_question(packet);
  std::size_t count = questions ? ldns_rr_list_rr_count(questions) : 0;
  for (std::size_t i = 0; i < count; ++i) {
    const ldns_rr* rr = ldns_rr_list_rr(questions, i);
    message.questions.push_back({nameOf(ldns_rr_owner(rr)),
                                 static_cast<std::uint16_t>(ldns_rr_get_type(rr)),
                                 static_cast<std::uint16_t>(ldns_rr_get_class(rr))});
  }
  message.answers = decodeSection(ldns_pkt_answer(packet));
  message.authority = decodeSection(ldns_pkt_authority(packet));
  return message;
}

// A decoded answer is ours when its id matches and its question, if it states one, is ours.
// An answer without a question passes here; the lookup judges it.
bool belongsTo(const DnsMessage& answer, std::uint16_t id, const DnsQuestion& question) {
  if (answer.id != id) return false;
  return answer.questions.empty() || answer.questions.front() == question;
}

}  // namespace

std::optional<DnsMessage> decodeDnsMessage(const std::uint8_t* wire, std::size_t size) {
  ldns_pkt* raw = nullptr;
  if (ldns_wire2pkt(&raw, wire, size) != LDNS_STATUS_OK) {
    ldns_pkt_free(raw);
    return std::nullopt;
  }
  PacketPtr packet(raw);
  return decode(packet.get());
}

// Builds a fresh ldns resolver for each call, so concurrent calls share only the immutable
// members. The reply starts as kNetworkError and becomes kAnswered only after the loop accepts an
// answer; callers must check the status first, since a rejected reply can still hold a decoded
// message.
QueryReply DnsResolver::send(const DnsQuestion& question) const {
  QueryReply reply;
  ResolverPtr resolver(ldns_resolver_new());
  if (!resolver) return reply;
  // An IPv6 literal contains a colon and an IPv4 literal cannot, which is enough to pick the
  // address type.
  bool v6 = address_.find(':') != std::string::npos;
  RdfPtr server(ldns_rdf_new_frm_str(v6 ? LDNS_RDF_TYPE_AAAA : LDNS_RDF_TYPE_A, address_.c_str()));
  // The resolver stores its own copy of the address, so `server` still frees the original.
  if (!server || ldns_resolver_push_nameserver(resolver.get(), server.get()) != LDNS_STATUS_OK) {
    return reply;
  }
  ldns_resolver_set_port(resolver.get(), port_);
  ldns_resolver_set_recursive(resolver.get(), true);
  ldns_resolver_set_edns_udp_size(resolver.get(), kEdnsPayload);
  ldns_resolver_set_retry(resolver.get(), 1);
  ldns_resolver_set_fallback(resolver.get(), false);  // the TCP repeat is ours, after checks
  ldns_resolver_set_random(resolver.get(), false);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout_).count();
  // timeval wants whole seconds and the remainder apart: 1500 ms is 1500000 microseconds, giving
  // tv_sec 1 and tv_usec 500000.
  timeval bound{};
  bound.tv_sec = static_cast<decltype(bound.tv_sec)>(micros / 1000000);
  bound.tv_usec = static_cast<decltype(bound.tv_usec)>(micros % 1000000);
  ldns_resolver_set_timeout(resolver.get(), bound);

  std::vector<std::uint8_t> wire = question.name.toWire();
  RdfPtr qname(ldns_rdf_new_frm_data(LDNS_RDF_TYPE_DNAME, wire.size(), wire.data()));
  ldns_pkt* rawQuery = nullptr;
  if (!qname || ldns_resolver_prepare_query_pkt(&rawQuery, resolver.get(), qname.get(),
                                                static_cast<ldns_rr_type>(question.type),
                                                static_cast<ldns_rr_class>(question.dclass),
                                                LDNS_RD) != LDNS_STATUS_OK) {
    // The raw pointer has no owner yet at this point, so it is released by hand.
    ldns_pkt_free(rawQuery);
    return reply;
  }
  PacketPtr query(rawQuery);

  // UDP goes first, and the TCP pass runs only after a truncated UDP answer. Both passes send the
  // same query packet, so the id to match stays the same, and the TCP message replaces the
  // truncated one.
  for (bool tcp : {false, true}) {
    ldns_resolver_set_usevc(resolver.get(), tcp);
    ldns_pkt* rawAnswer = nullptr;
    ldns_status status = ldns_resolver_send_pkt(&rawAnswer, resolver.get(), query.get());
    // Ownership is taken before the status check so that an answer is freed on the failure path
    // too.
    PacketPtr answer(rawAnswer);
    if (status != LDNS_STATUS_OK || !answer) return reply;
    try {
      reply.message = decode(answer.get());
    } catch (const InvalidDnsNameError&) {
      return reply;  // a malformed answer counts as a network failure
    }
    // Checked before the truncation flag, so an answer to some other query cannot trigger the TCP
    // repeat.
    if (!belongsTo(reply.message, ldns_pkt_id(query.get()), question)) return reply;
    if (!reply.message.truncated || tcp) break;
  }
  reply.status = QueryStatus::kAnswered;
  return reply;
}

}  // namespace sondex::client::dns
