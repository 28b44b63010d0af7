// A JSONPath (before the first NUL byte) evaluated over a permissively read document (after it).
#include <exception>

#include "client/json/json_path.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sondex::fuzz::quiet();
  namespace json = sondex::client::json;
  auto [pathText, documentText] = sondex::fuzz::split(sondex::fuzz::text(data, size));
  try {
    auto path = json::JsonPath::compile(pathText);
    json::JsonValue document;
    try {
      document = json::parseJson(documentText, json::JsonReadOptions::permissive());
    } catch (const json::JsonParseError&) {
    }
    path.read(document);
    path.readText(document);
  } catch (const json::InvalidPathException&) {
  }
  return 0;
}
