// A text frame of the control channel read as a message, then written back.
#include <exception>

#include "client/util/json_util.hpp"
#include "fuzz_input.hpp"
#include "ws/sondex_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sondex::fuzz::quiet();
  using sondex::client::util::JsonUtil;
  try {
    if (auto message =
            JsonUtil::fromJson<sondex::ws::SondexMessage>(sondex::fuzz::text(data, size))) {
      JsonUtil::toJson(*message);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
