// An answer of the IP-information services, read as the provider client reads it.
#include <exception>

#include "client/http/rest_util.hpp"
#include "client/ip/ip_api_query.hpp"
#include "client/ip/ip_info_query.hpp"
#include "fuzz_input.hpp"

// Wraps the input as the body of a JSON response, extracts its value and binds that one value to
// both result types.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sondex::fuzz::quiet();
  namespace http = sondex::client::http;
  namespace ip = sondex::client::ip;
  http::RestResponse response;
  // Status and content type stay constant, so the input varies nothing but the body.
  response.statusCode = 200;
  response.headers.add("Content-Type", "application/json; charset=utf-8");
  response.body = std::string(sondex::fuzz::text(data, size));
  try {
    if (auto value = http::RestClient::jsonBody(response)) {
      ip::IpApiQuery::IpApiResult ipApi;
      ip::IpInfoQuery::IpInfoResult ipInfo;
      // Caught on its own so that a value ipApi refuses still reaches the ipInfo binding.
      try {
        readJson(*value, ipApi);
      } catch (const std::exception&) {
      }
      readJson(*value, ipInfo);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
