// The probe configuration from "issue_config": YAML composing, flattening and binding.
#include <exception>

#include "client/service/config_service.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sondex::fuzz::quiet();
  static sondex::client::service::ConfigService store([] {
    return sondex::client::util::EnvironmentMap{{"HOME", "/home/probe"}};
  });
  try {
    store.set(sondex::fuzz::text(data, size));
  } catch (const std::exception&) {
  }
  return 0;
}
