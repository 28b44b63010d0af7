// The public face of JSONPath: compiling (json_path_compiler.cpp) and evaluating
// (json_path_evaluator.cpp) meet their shared compiled form (json_path_ast.hpp) here, and a
// value found becomes text.
#include "client/json/json_path.hpp"

#include <string>

#include "client/json/json_path_ast.hpp"
#include "client/util/text.hpp"

namespace sondex::client::json {
namespace {

using Kind = JsonValue::Kind;

bool isWholeLiteral(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t) {
    // 'N' and 'I' catch NaN and Infinity, which must go through the double conversion with
    // fractions and exponents, not be edited as digits.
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
  // A path that names nothing and one that names a JSON null both come out as null here; only
  // detail::evaluate tells them apart.
  return detail::evaluate(*compiled_, root).value_or(JsonValue{});
}

std::optional<std::string> JsonPath::readText(const JsonValue& root) const {
  // An indefinite path that ends in a function still passes, because `$..price.sum()` yields one
  // number.
  if (!definite_ && !function_) return std::nullopt;
  return valueText(read(root));
}

std::optional<std::string> valueText(const JsonValue& value) {
  switch (value.kind) {
    case Kind::kString:
    case Kind::kBool:
      return value.text;
    case Kind::kNumber: {
      std::string_view t = value.text;
      // Edited as text and not through a double, so a long whole number loses no digits: "-007"
      // becomes "-7", and "-0" becomes "0" without its sign.
      if (isWholeLiteral(t)) {
        bool negative = t.front() == '-';
        if (t.front() == '-' || t.front() == '+') t.remove_prefix(1);
        std::size_t nonZero = t.find_first_not_of('0');
        if (nonZero == std::string_view::npos) return "0";
        return (negative ? "-" : "") + std::string(t.substr(nonZero));
      }
      if (t.size() > 18) return value.text;  // kept exactly as written
      // numberOf has a value for every kNumber, so the dereference needs no check.
      return util::doubleText(*detail::numberOf(value));
    }
    default:
      return std::nullopt;
  }
}

}  // namespace sondex::client::json
