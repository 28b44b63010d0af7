// A DNS answer as received: decoded, its records written as the result document shows them,
// and the input read as a wire-format name.
#include <exception>

#include "client/dns/dns_name.hpp"
#include "client/dns/dns_resolver.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sondex::fuzz::quiet();
  namespace dns = sondex::client::dns;
  if (auto message = dns::decodeDnsMessage(data, size)) {
    for (const auto* section : {&message->answers, &message->authority}) {
      for (const auto& record : *section) {
        record.toRecord().toString();
        if (record.target) record.target->toString();
      }
    }
    dns::rcodeMnemonic(message->rcode);
  }
  try {
    dns::DnsName name = dns::DnsName::fromWire(data, size);
    dns::DnsName::parse(name.toString());
  } catch (const std::exception&) {
  }
  return 0;
}
