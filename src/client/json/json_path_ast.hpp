// The compiled form of a JSONPath, shared by its compiler (json_path_compiler.cpp) and its
// evaluator (json_path_evaluator.cpp). Private to JsonPath: users include json_path.hpp.
//
// A path is a list of tokens (property, index, slice, wildcard, deep scan, filter, function); a
// filter is an expression tree whose operands are literals, regular expressions or sub-paths
// relative to `@` or `$`.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/json/json_value.hpp"

namespace sondex::client::json {

class FilterRegex;

namespace detail {

struct CompiledPath;
struct Expr;
using ExprPtr = std::shared_ptr<const Expr>;

struct Operand {
  enum class Type { kLiteral, kRegex, kPath };
  Type type = Type::kLiteral;
  JsonValue literal;                         // kLiteral
  std::shared_ptr<const FilterRegex> regex;  // kRegex
  std::string regexText;                     // kRegex: the pattern, its value as an operand
  std::shared_ptr<const CompiledPath> path;  // kPath, relative to its start
  bool fromRoot = false;                     // kPath: starts at `$`, not at `@`
};

/// A filter's comparison operator; `kMatches` is `=~`, the others are named as written.
enum class Op {
  kEqual,
  kStrictEqual,
  kNotEqual,
  kStrictNotEqual,
  kLess,
  kLessEqual,
  kGreater,
  kGreaterEqual,
  kMatches,
  kIn,
  kNotIn,
  kSubsetOf,
  kAnyOf,
  kNoneOf,
  kSize,
  kEmpty,
  kContains,
};

struct Expr {
  enum class Type { kAnd, kOr, kNot, kExists, kCompare };
  Type type = Type::kCompare;
  std::vector<ExprPtr> terms;  // kAnd, kOr: two or more, in order; kNot: the one it negates
  Operand a, b;                // kCompare; kExists uses a
  Op op = Op::kEqual;          // kCompare
};

/// The function that ends a function path; `size()` compiles to kLength.
enum class Function { kLength, kMin, kMax, kAvg, kStddev, kSum };

struct Token {
  enum class Type { kProperty, kIndex, kSlice, kWildcard, kScan, kFilter, kFunction };
  Type type = Type::kProperty;
  std::vector<std::string> names;         // kProperty
  std::vector<long long> indexes;         // kIndex
  std::optional<long long> from, to;      // kSlice
  ExprPtr filter;                         // kFilter
  Function function = Function::kLength;  // kFunction
};

struct CompiledPath {
  std::vector<Token> tokens;
  bool definite = true;   // every token names at most one value
  bool function = false;  // the last token is a function
};

/// How deep filters, `!` and parentheses may nest in a path, sub-paths' filters included.
constexpr int kMaxFilterNesting = 64;

/// Compiles `path` (a path not starting with `$` or `@` is read as `$.` followed by it); throws
/// InvalidPathException naming the path and what is wrong.
std::shared_ptr<const CompiledPath> compilePath(std::string_view path);

/// Definite and function paths: the value, or nothing when there is none; other paths: the array
/// of their matches. `root` is both the start and what `$` in a filter names.
std::optional<JsonValue> evaluate(const CompiledPath& path, const JsonValue& root);

/// The double a JSON number stands for ("NaN" and "Infinity" included); nothing for a non-number.
std::optional<double> numberOf(const JsonValue& value);

}  // namespace detail
}  // namespace sondex::client::json
