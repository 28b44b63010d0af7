// The JSON readers in their three widths, and the control channel's mapper.
#include <exception>

#include "client/json/json_value.hpp"
#include "client/util/json_util.hpp"
#include "fuzz_input.hpp"

// Reads the same bytes with parseJson once per option set, then with the JsonUtil mapper.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sondex::fuzz::quiet();
  namespace json = sondex::client::json;
  auto input = sondex::fuzz::text(data, size);
  for (const auto& options : {json::JsonReadOptions::strict(), json::JsonReadOptions::lenient(),
                              json::JsonReadOptions::permissive()}) {
    // Inside the loop, so a text refused under strict() is still tried under the other two; an
    // exception other than JsonParseError escapes and ends the run as a crash.
    try {
      json::parseJson(input, options);
    } catch (const json::JsonParseError&) {
    }
  }
  try {
    sondex::client::util::JsonUtil::getInstance().read(input);
  } catch (const std::exception&) {
  }
  return 0;
}
