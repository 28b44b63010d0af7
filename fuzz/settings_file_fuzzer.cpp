// The agent's settings files: properties, XML properties and YAML.
#include <exception>

#include "client/configuration/settings.hpp"
#include "fuzz_input.hpp"

// Hands the same text to four parsers in turn, each in its own try so that a refusal by one does
// not keep the input from the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sondex::fuzz::quiet();
  namespace configuration = sondex::client::configuration;
  auto input = sondex::fuzz::text(data, size);
  try {
    configuration::parseProperties(input);
  } catch (const std::exception&) {
  }
  try {
    configuration::parseXmlProperties(input, "application.xml");
  } catch (const std::exception&) {
  }
  try {
    configuration::parseYamlSettings(input, "application.yml");
  } catch (const std::exception&) {
  }
  try {
    configuration::parseDataSize(input);
  } catch (const std::exception&) {
  }
  // Zero even after refusals, which lets libFuzzer keep the input in its corpus.
  return 0;
}
