// The public face of JSONPath: compiling (json_path_compiler.cpp) and evaluating
// (json_path_evaluator.cpp) meet their shared compiled form (json_path_ast.hpp) here, and a
// value found becomes text.
#include "client/json/json_path.hpp"

#include <charconv>
#include <cmath>

#include "client/json/json_path_ast.hpp"

namespace sondex::client::json {
namespace {

using Kind = JsonValue::Kind;

bool isWholeLiteral(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t) {
    if (c == '.' || c == 'e' || c == 'E' || c == 'N' || c == 'I') return false;
  }
  return true;
}

}  // namespace

JsonPath JsonPath::compile(std::string_view path) {
  JsonPath compiled;
  compiled.compiled_ = detail::compilePath(path);
  compiled.text_ = std::string(path);
  compiled.definite_ = compiled.compiled_->definite;
  compiled.function_ = compiled.compiled_->function;
  return compiled;
}

JsonValue JsonPath::read(const JsonValue& root) const {
  return detail::evaluate(*compiled_, root).value_or(JsonValue{});
}

std::optional<std::string> JsonPath::readText(const JsonValue& root) const {
  if (!definite_ && !function_) return std::nullopt;
  return valueText(read(root));
}

std::string doubleText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buf[64];
  double magnitude = std::fabs(value);
  if (magnitude >= 1e-3 && magnitude < 1e7) {
    auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr;
    std::string out(buf, end);
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
  }
  auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  std::string text(buf, end);  // 1.25e+10
  std::size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  if (mantissa.find('.') == std::string::npos) mantissa += ".0";
  int exponent = std::stoi(text.substr(e + 1));
  return mantissa + "E" + std::to_string(exponent);
}

std::optional<std::string> valueText(const JsonValue& value) {
  switch (value.kind) {
    case Kind::kString:
    case Kind::kBool:
      return value.text;
    case Kind::kNumber: {
      std::string_view t = value.text;
      if (isWholeLiteral(t)) {
        bool negative = t.front() == '-';
        if (t.front() == '-' || t.front() == '+') t.remove_prefix(1);
        std::size_t nonZero = t.find_first_not_of('0');
        if (nonZero == std::string_view::npos) return "0";
        return (negative ? "-" : "") + std::string(t.substr(nonZero));
      }
      if (t.size() > 18) return value.text;  // kept exactly as written
      return doubleText(*detail::numberOf(value));
    }
    default:
      return std::nullopt;
  }
}

}  // namespace sondex::client::json
