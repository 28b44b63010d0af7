// The DNS-egress lookup page: the frame address it names.
#include <exception>

#include "client/dns/netease_local_dns_ip_query.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sondex::fuzz::quiet();
  try {
    sondex::client::dns::NeteaseLocalDnsIpQuery::frameAddress(sondex::fuzz::text(data, size));
  } catch (const std::exception&) {
  }
  return 0;
}
