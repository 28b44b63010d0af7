// JSONPath compiler and evaluator.
//
// Compiling turns the text into a list of tokens (root, property, index, slice, wildcard, deep
// scan, filter, function); filters compile into an expression tree whose operands are literals,
// regular expressions or sub-paths relative to `@` or `$`. Evaluation walks the tokens over the
// tree depth-first, collecting pointers to the matched values in document order; a deep scan
// applies the following token to the node itself and then to every descendant, pre-order.
#include "client/json/json_path.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "client/json/filter_regex.hpp"
#include "client/util/text.hpp"

namespace sondex::client::json {
namespace {

using Kind = JsonValue::Kind;

// Members by name with repeated names collapsed to their last value, in first-seen order.
template <class F>
void forEachMember(const JsonValue& object, F&& f) {
  const auto& m = object.members;
  for (std::size_t i = 0; i < m.size(); ++i) {
    bool seen = false;
    for (std::size_t j = 0; j < i && !seen; ++j) seen = m[j].name == m[i].name;
    if (!seen) f(m[i].name, *object.find(m[i].name));
  }
}

std::optional<double> numberOf(const JsonValue& v) {
  if (v.kind != Kind::kNumber) return std::nullopt;
  const std::string& t = v.text;
  if (t == "NaN") return std::nan("");
  if (t == "Infinity" || t == "+Infinity") return HUGE_VAL;
  if (t == "-Infinity") return -HUGE_VAL;
  return std::strtod(t.c_str(), nullptr);
}

JsonValue numberValue(std::string text) {
  JsonValue v;
  v.kind = Kind::kNumber;
  v.text = std::move(text);
  return v;
}

bool isWholeLiteral(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t) {
    if (c == '.' || c == 'e' || c == 'E' || c == 'N' || c == 'I') return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Filter expressions and tokens (named, since JsonPath::Compiled holds them).

namespace path_detail {

struct Expr;
using ExprPtr = std::shared_ptr<const Expr>;
struct Token;

struct Operand {
  enum class Type { kLiteral, kRegex, kPath };
  Type type = Type::kLiteral;
  JsonValue literal;
  std::shared_ptr<const FilterRegex> regex;
  std::string regexText;
  std::shared_ptr<const JsonPath::Compiled> path;  // relative to its start, "@" or "$"
  bool fromRoot = false;
};

struct Expr {
  enum class Type { kAnd, kOr, kNot, kExists, kCompare };
  Type type = Type::kCompare;
  ExprPtr left, right;  // kAnd, kOr; kNot uses left
  Operand a, b;         // kExists uses a
  std::string op;
};

struct Token {
  enum class Type { kProperty, kIndex, kSlice, kWildcard, kScan, kFilter, kFunction };
  Type type = Type::kProperty;
  std::vector<std::string> names;     // kProperty
  std::vector<long long> indexes;     // kIndex
  std::optional<long long> from, to;  // kSlice
  ExprPtr filter;                     // kFilter
  std::string function;               // kFunction
};

}  // namespace path_detail

using path_detail::Expr;
using path_detail::ExprPtr;
using path_detail::Operand;
using path_detail::Token;

struct JsonPath::Compiled {
  std::vector<Token> tokens;
  bool definite = true;
  bool function = false;
};

namespace {

using Compiled = JsonPath::Compiled;

bool isDefiniteToken(const Token& t);
Compiled compileText(std::string_view full, std::string_view text);

// ---------------------------------------------------------------------------------------------
// Compiler.

class Compiler {
 public:
  Compiler(std::string_view full, std::string_view path) : full_(full), s_(path) {}

  std::vector<Token> compilePath() {
    // s_ starts with '$' or '@'.
    ++pos_;
    std::vector<Token> tokens;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '.') {
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '.') {
          pos_ += 2;
          if (pos_ >= s_.size()) fail("Path must not end with a '.' or '..'");
          Token scan;
          scan.type = Token::Type::kScan;
          tokens.push_back(scan);
          if (s_[pos_] == '[') continue;
          if (s_[pos_] == '.') fail("unexpected '.'");
          tokens.push_back(readDotted());
        } else {
          ++pos_;
          if (pos_ >= s_.size()) fail("Path must not end with a '.' or '..'");
          if (s_[pos_] == '[' || s_[pos_] == '.') fail("unexpected character after '.'");
          tokens.push_back(readDotted());
        }
      } else if (c == '[') {
        tokens.push_back(readBracket());
      } else {
        fail(fmt::format("unexpected character '{}'", c));
      }
      if (tokens.back().type == Token::Type::kFunction && pos_ < s_.size()) {
        fail("a function must be the last step of a path");
      }
    }
    if (!tokens.empty() && tokens.back().type == Token::Type::kScan) {
      fail("Path must not end with a '.' or '..'");
    }
    return tokens;
  }

 private:
  [[noreturn]] void fail(std::string_view why) const {
    throw InvalidPathException(
        fmt::format("Invalid JSONPath \"{}\" at position {}: {}", full_, pos_, why));
  }

  void skipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }

  Token readDotted() {
    Token t;
    if (s_[pos_] == '*') {
      ++pos_;
      t.type = Token::Type::kWildcard;
      return t;
    }
    std::size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] != '.' && s_[pos_] != '[' && s_[pos_] != '(' &&
           s_[pos_] != ' ') {
      ++pos_;
    }
    std::string name(s_.substr(start, pos_ - start));
    if (name.empty()) fail("empty property name");
    if (pos_ < s_.size() && s_[pos_] == '(') {
      ++pos_;
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] != ')') fail("functions take no arguments here");
      ++pos_;
      static const char* const kFunctions[] = {"length", "size",   "min", "max",
                                               "avg",    "stddev", "sum"};
      if (std::find(std::begin(kFunctions), std::end(kFunctions), name) == std::end(kFunctions)) {
        fail(fmt::format("Function with name: {} does not exist.", name));
      }
      t.type = Token::Type::kFunction;
      t.function = name == "size" ? "length" : name;
      return t;
    }
    if (pos_ < s_.size() && s_[pos_] == ' ') fail("unexpected space");
    t.type = Token::Type::kProperty;
    t.names.push_back(std::move(name));
    return t;
  }

  std::string readQuoted() {
    char quote = s_[pos_++];
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != quote) {
      if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) ++pos_;
      out += s_[pos_++];
    }
    if (pos_ >= s_.size()) fail("unterminated quoted text");
    ++pos_;
    return out;
  }

  std::optional<long long> readInteger() {
    skipSpace();
    std::size_t start = pos_;
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    if (pos_ == start) return std::nullopt;
    long long v = 0;
    auto [p, ec] = std::from_chars(s_.data() + start, s_.data() + pos_, v);
    if (ec != std::errc{} || p != s_.data() + pos_) fail("bad array index");
    skipSpace();
    return v;
  }

  void expect(char c) {
    skipSpace();
    if (pos_ >= s_.size() || s_[pos_] != c) fail(fmt::format("expected '{}'", c));
    ++pos_;
  }

  Token readBracket() {
    ++pos_;  // '['
    skipSpace();
    if (pos_ >= s_.size()) fail("unterminated '['");
    Token t;
    char c = s_[pos_];
    if (c == '*') {
      ++pos_;
      expect(']');
      t.type = Token::Type::kWildcard;
      return t;
    }
    if (c == '?') {
      ++pos_;
      expect('(');
      t.type = Token::Type::kFilter;
      t.filter = readOr();
      expect(')');
      expect(']');
      return t;
    }
    if (c == '\'' || c == '"') {
      t.type = Token::Type::kProperty;
      while (true) {
        skipSpace();
        if (pos_ >= s_.size() || (s_[pos_] != '\'' && s_[pos_] != '"'))
          fail("expected a quoted name");
        t.names.push_back(readQuoted());
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        expect(']');
        return t;
      }
    }
    // Indexes, unions and slices.
    std::optional<long long> first = readInteger();
    if (pos_ < s_.size() && s_[pos_] == ':') {
      ++pos_;
      t.type = Token::Type::kSlice;
      t.from = first;
      t.to = readInteger();
      expect(']');
      return t;
    }
    if (!first) fail("Could not parse token: expected ?, ', 0-9, * or :");
    t.type = Token::Type::kIndex;
    t.indexes.push_back(*first);
    while (pos_ < s_.size() && s_[pos_] == ',') {
      ++pos_;
      auto next = readInteger();
      if (!next) fail("expected an array index");
      t.indexes.push_back(*next);
    }
    expect(']');
    return t;
  }

  // --- filter expressions ---

  bool lookingAt(std::string_view word) const { return s_.substr(pos_).starts_with(word); }

  // A chain of `next` joined by `op`, left-associative.
  ExprPtr readChain(std::string_view op, Expr::Type type, ExprPtr (Compiler::*next)()) {
    ExprPtr left = (this->*next)();
    skipSpace();
    while (lookingAt(op)) {
      pos_ += op.size();
      auto e = std::make_shared<Expr>();
      e->type = type;
      e->left = left;
      e->right = (this->*next)();
      left = e;
      skipSpace();
    }
    return left;
  }

  ExprPtr readOr() { return readChain("||", Expr::Type::kOr, &Compiler::readAnd); }
  ExprPtr readAnd() { return readChain("&&", Expr::Type::kAnd, &Compiler::readUnary); }

  ExprPtr readUnary() {
    skipSpace();
    if (pos_ >= s_.size()) fail("unterminated filter");
    if (s_[pos_] == '!' && !lookingAt("!=")) {
      ++pos_;
      auto e = std::make_shared<Expr>();
      e->type = Expr::Type::kNot;
      e->left = readUnary();
      return e;
    }
    if (s_[pos_] == '(') {
      ++pos_;
      ExprPtr inner = readOr();
      expect(')');
      return inner;
    }
    return readRelation();
  }

  ExprPtr readRelation() {
    auto e = std::make_shared<Expr>();
    e->a = readOperand();
    skipSpace();
    static const char* const kOps[] = {
        "===", "!==", "==",       "!=",    "<=",     ">=",   "=~",    "<",       ">",
        "nin", "in",  "subsetof", "anyof", "noneof", "size", "empty", "contains"};
    for (const char* op : kOps) {
      std::string_view o(op);
      if (!lookingAt(o)) continue;
      bool word = std::isalpha(static_cast<unsigned char>(o.front())) != 0;
      if (word && pos_ + o.size() < s_.size() &&
          std::isalnum(static_cast<unsigned char>(s_[pos_ + o.size()]))) {
        continue;
      }
      pos_ += o.size();
      e->type = Expr::Type::kCompare;
      e->op = std::string(o);
      e->b = readOperand();
      if (e->op == "=~" && e->b.type != Operand::Type::kRegex &&
          e->a.type != Operand::Type::kRegex) {
        fail("=~ needs a regular expression /.../");
      }
      return e;
    }
    if (e->a.type != Operand::Type::kPath) fail("expected a comparison operator");
    e->type = Expr::Type::kExists;
    return e;
  }

  // Keeps track of quoted text while scanning: true when `d` at pos_ opens, belongs to or closes
  // a quoted string (an escaped character is stepped over).
  bool insideQuotes(char d, char& quote) {
    if (quote) {
      if (d == '\\' && pos_ + 1 < s_.size()) {
        ++pos_;
      } else if (d == quote) {
        quote = 0;
      }
      return true;
    }
    if (d == '\'' || d == '"') {
      quote = d;
      return true;
    }
    return false;
  }

  Operand readOperand() {
    skipSpace();
    if (pos_ >= s_.size()) fail("expected a value");
    Operand o;
    char c = s_[pos_];
    if (c == '@' || c == '$') {
      std::size_t start = pos_;
      int depth = 0;
      char quote = 0;
      while (pos_ < s_.size()) {
        char d = s_[pos_];
        if (insideQuotes(d, quote)) {
          // quoted text holds no brackets
        } else if (d == '[') {
          ++depth;
        } else if (d == ']') {
          if (depth == 0) break;
          --depth;
        } else if (d == '(' && depth == 0) {
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == ')') {
            pos_ += 2;
            continue;
          }
          break;
        } else if (depth == 0 && (d == ' ' || d == ')' || d == '=' || d == '!' || d == '<' ||
                                  d == '>' || d == '&' || d == '|' || d == '~' || d == ',')) {
          break;
        }
        ++pos_;
      }
      std::string_view sub = s_.substr(start, pos_ - start);
      o.type = Operand::Type::kPath;
      o.fromRoot = c == '$';
      o.path = std::make_shared<const Compiled>(compileText(full_, sub));
      return o;
    }
    if (c == '/') {
      std::size_t start = ++pos_;
      while (pos_ < s_.size() && s_[pos_] != '/') {
        if (s_[pos_] == '\\') ++pos_;
        ++pos_;
      }
      if (pos_ >= s_.size()) fail("unterminated regular expression");
      o.regexText = std::string(s_.substr(start, pos_ - start));
      ++pos_;
      bool ignoreCase = false;
      while (pos_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[pos_]))) {
        ignoreCase = ignoreCase || s_[pos_] == 'i';
        ++pos_;
      }
      try {
        o.regex = std::make_shared<const FilterRegex>(o.regexText, ignoreCase);
      } catch (const RegexRefused& e) {
        fail(fmt::format("regular expression refused: {}", e.what()));
      } catch (const std::regex_error& e) {
        fail(fmt::format("invalid regular expression: {}", e.what()));
      }
      o.type = Operand::Type::kRegex;
      return o;
    }
    // A JSON literal: string, number, true/false/null, array or object.
    std::size_t start = pos_;
    if (c == '[' || c == '{') {
      int depth = 0;
      char quote = 0;
      for (; pos_ < s_.size(); ++pos_) {
        char d = s_[pos_];
        if (insideQuotes(d, quote)) {
          // quoted text holds no brackets
        } else if (d == '[' || d == '{') {
          ++depth;
        } else if (d == ']' || d == '}') {
          if (--depth == 0) {
            ++pos_;
            break;
          }
        }
      }
    } else if (c == '\'' || c == '"') {
      readQuoted();
    } else {
      while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) ||
                                  s_[pos_] == '-' || s_[pos_] == '+' || s_[pos_] == '.')) {
        ++pos_;
      }
    }
    std::string_view literal = s_.substr(start, pos_ - start);
    if (literal.empty()) fail("expected a value");
    try {
      JsonReadOptions options = JsonReadOptions::lenient();
      options.trailingText = false;
      o.literal = parseJson(literal, options);
    } catch (const JsonParseError&) {
      fail(fmt::format("invalid value '{}'", literal));
    }
    o.type = Operand::Type::kLiteral;
    return o;
  }

  std::string_view full_;
  std::string_view s_;
  std::size_t pos_ = 0;
};

bool isDefiniteToken(const Token& t) {
  switch (t.type) {
    case Token::Type::kProperty:
      return t.names.size() == 1;
    case Token::Type::kIndex:
      return t.indexes.size() == 1;
    case Token::Type::kFunction:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Evaluation.

bool deepEqual(const JsonValue& a, const JsonValue& b);

bool valuesEqual(const JsonValue& a, const JsonValue& b) {
  auto na = numberOf(a), nb = numberOf(b);
  if (na && nb) return *na == *nb;
  // A number and a string holding a number compare as numbers.
  if (na && b.kind == Kind::kString) {
    char* end = nullptr;
    double d = std::strtod(b.text.c_str(), &end);
    return !b.text.empty() && *end == '\0' && d == *na;
  }
  if (nb && a.kind == Kind::kString) return valuesEqual(b, a);
  return deepEqual(a, b);
}

bool deepEqual(const JsonValue& a, const JsonValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::kNull:
      return true;
    case Kind::kNumber:
      return numberOf(a) == numberOf(b);
    case Kind::kBool:
    case Kind::kString:
      return a.text == b.text;
    case Kind::kArray:
      if (a.items.size() != b.items.size()) return false;
      for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (!valuesEqual(a.items[i], b.items[i])) return false;
      }
      return true;
    case Kind::kObject: {
      bool same = true;
      std::size_t count = 0;
      forEachMember(a, [&](const std::string& name, const JsonValue& v) {
        ++count;
        const JsonValue* other = b.find(name);
        if (other == nullptr || !valuesEqual(v, *other)) same = false;
      });
      std::size_t countB = 0;
      forEachMember(b, [&](const std::string&, const JsonValue&) { ++countB; });
      return same && count == countB;
    }
  }
  return false;
}

std::optional<JsonValue> applyFunction(const std::string& name, const JsonValue& input) {
  if (name == "length") {
    if (input.isArray()) return numberValue(std::to_string(input.items.size()));
    if (input.isObject()) {
      std::size_t n = 0;
      forEachMember(input, [&](const std::string&, const JsonValue&) { ++n; });
      return numberValue(std::to_string(n));
    }
    return std::nullopt;
  }
  if (!input.isArray()) return std::nullopt;
  std::vector<double> numbers;
  for (const auto& item : input.items) {
    if (auto n = numberOf(item)) numbers.push_back(*n);
  }
  if (numbers.empty()) return std::nullopt;  // nothing to aggregate
  double result = 0;
  if (name == "min") {
    result = *std::min_element(numbers.begin(), numbers.end());
  } else if (name == "max") {
    result = *std::max_element(numbers.begin(), numbers.end());
  } else {
    double sum = 0, squares = 0;
    for (double n : numbers) {
      sum += n;
      squares += n * n;
    }
    double count = static_cast<double>(numbers.size());
    if (name == "sum") {
      result = sum;
    } else if (name == "avg") {
      result = sum / count;
    } else {  // stddev, of the population
      double mean = sum / count;
      result = std::sqrt(std::max(0.0, squares / count - mean * mean));
    }
  }
  return numberValue(util::doubleText(result));
}

class Evaluator {
 public:
  explicit Evaluator(const JsonValue& root) : root_(root) {}

  void walk(const std::vector<Token>& tokens, std::size_t i, const JsonValue& node,
            std::vector<const JsonValue*>& out) {
    if (i == tokens.size()) {
      out.push_back(&node);
      return;
    }
    const Token& t = tokens[i];
    switch (t.type) {
      case Token::Type::kProperty:
        if (!node.isObject()) return;
        for (const auto& name : t.names) {
          if (const JsonValue* v = node.find(name)) walk(tokens, i + 1, *v, out);
        }
        return;
      case Token::Type::kIndex:
        if (!node.isArray()) return;
        for (long long index : t.indexes) {
          long long size = static_cast<long long>(node.items.size());
          long long at = index < 0 ? size + index : index;
          if (at >= 0 && at < size)
            walk(tokens, i + 1, node.items[static_cast<std::size_t>(at)], out);
        }
        return;
      case Token::Type::kSlice: {
        if (!node.isArray()) return;
        long long size = static_cast<long long>(node.items.size());
        auto clamp = [&](long long v) { return std::clamp(v < 0 ? size + v : v, 0LL, size); };
        long long from = t.from ? clamp(*t.from) : 0;
        long long to = t.to ? clamp(*t.to) : size;
        for (long long k = from; k < to; ++k) {
          walk(tokens, i + 1, node.items[static_cast<std::size_t>(k)], out);
        }
        return;
      }
      case Token::Type::kWildcard:
        if (node.isArray()) {
          for (const auto& item : node.items) walk(tokens, i + 1, item, out);
        } else if (node.isObject()) {
          forEachMember(
              node, [&](const std::string&, const JsonValue& v) { walk(tokens, i + 1, v, out); });
        }
        return;
      case Token::Type::kScan:
        scan(tokens, i + 1, node, out);
        return;
      case Token::Type::kFilter:
        if (node.isArray()) {
          for (const auto& item : node.items) {
            if (test(*t.filter, item)) walk(tokens, i + 1, item, out);
          }
        } else if (node.isObject() && test(*t.filter, node)) {
          walk(tokens, i + 1, node, out);
        }
        return;
      case Token::Type::kFunction:
        out.push_back(&node);  // functions are applied by JsonPath::read
        return;
    }
  }

 private:
  void scan(const std::vector<Token>& tokens, std::size_t next, const JsonValue& node,
            std::vector<const JsonValue*>& out) {
    walk(tokens, next, node, out);
    if (node.isArray()) {
      for (const auto& item : node.items) {
        if (item.isContainer()) scan(tokens, next, item, out);
      }
    } else if (node.isObject()) {
      forEachMember(node, [&](const std::string&, const JsonValue& v) {
        if (v.isContainer()) scan(tokens, next, v, out);
      });
    }
  }

  // The operand's value: nullopt for a path that names nothing.
  std::optional<JsonValue> valueOf(const Operand& o, const JsonValue& current) {
    if (o.type == Operand::Type::kLiteral) return o.literal;
    if (o.type == Operand::Type::kRegex) {
      JsonValue v;
      v.kind = Kind::kString;
      v.text = o.regexText;
      return v;
    }
    return evaluate(*o.path, o.fromRoot ? root_ : current);
  }

  bool exists(const Operand& o, const JsonValue& current) {
    auto v = valueOf(o, current);
    if (!v) return false;
    return o.path->definite || o.path->function || !v->items.empty();
  }

 public:
  // Definite and function paths: the value, or nullopt when there is none; other paths: the
  // array of their matches.
  std::optional<JsonValue> evaluate(const Compiled& path, const JsonValue& start) {
    const auto& tokens = path.tokens;
    std::vector<const JsonValue*> found;
    if (path.function) {
      std::vector<Token> prefix(tokens.begin(), tokens.end() - 1);
      bool prefixDefinite = std::all_of(prefix.begin(), prefix.end(), isDefiniteToken);
      walk(prefix, 0, start, found);
      JsonValue input;
      if (prefixDefinite) {
        if (found.empty()) return std::nullopt;
        input = *found.front();
      } else {
        input.kind = Kind::kArray;
        for (const JsonValue* v : found) input.items.push_back(*v);
      }
      return applyFunction(tokens.back().function, input);
    }
    walk(tokens, 0, start, found);
    if (path.definite) {
      if (found.empty()) return std::nullopt;
      return *found.front();
    }
    JsonValue list;
    list.kind = Kind::kArray;
    for (const JsonValue* v : found) list.items.push_back(*v);
    return list;
  }

 private:
  bool test(const Expr& e, const JsonValue& current) {
    switch (e.type) {
      case Expr::Type::kAnd:
        return test(*e.left, current) && test(*e.right, current);
      case Expr::Type::kOr:
        return test(*e.left, current) || test(*e.right, current);
      case Expr::Type::kNot:
        return !test(*e.left, current);
      case Expr::Type::kExists:
        return exists(e.a, current);
      case Expr::Type::kCompare:
        return compare(e, current);
    }
    return false;
  }

  bool compare(const Expr& e, const JsonValue& current) {
    if (e.op == "=~") {
      const Operand& pattern = e.b.type == Operand::Type::kRegex ? e.b : e.a;
      const Operand& subject = e.b.type == Operand::Type::kRegex ? e.a : e.b;
      auto v = valueOf(subject, current);
      if (!v || (v->kind != Kind::kString && v->kind != Kind::kNumber && v->kind != Kind::kBool)) {
        return false;
      }
      return pattern.regex->matches(v->text);
    }
    auto a = valueOf(e.a, current);
    auto b = valueOf(e.b, current);
    const std::string& op = e.op;
    if (op == "==" || op == "===")
      return a && b && (op == "==" ? valuesEqual(*a, *b) : deepEqual(*a, *b));
    if (op == "!=" || op == "!==") {
      return !(a && b && (op == "!=" ? valuesEqual(*a, *b) : deepEqual(*a, *b)));
    }
    if (!a || !b) return false;
    if (op == "<" || op == "<=" || op == ">" || op == ">=") {
      int order = 0;
      auto na = numberOf(*a), nb = numberOf(*b);
      if (na && nb) {
        order = *na < *nb ? -1 : *na > *nb ? 1 : 0;
        if (std::isnan(*na) || std::isnan(*nb)) return false;
      } else if (a->kind == Kind::kString && b->kind == Kind::kString) {
        order = a->text.compare(b->text);
      } else {
        return false;
      }
      if (op == "<") return order < 0;
      if (op == "<=") return order <= 0;
      if (op == ">") return order > 0;
      return order >= 0;
    }
    auto contains = [](const JsonValue& array, const JsonValue& v) {
      return std::any_of(array.items.begin(), array.items.end(),
                         [&](const JsonValue& item) { return valuesEqual(item, v); });
    };
    if (op == "in" || op == "nin") {
      if (!b->isArray()) return op == "nin";
      return contains(*b, *a) == (op == "in");
    }
    if (op == "subsetof" || op == "anyof" || op == "noneof") {
      if (!a->isArray() || !b->isArray()) return false;
      if (op == "subsetof") {
        return std::all_of(a->items.begin(), a->items.end(),
                           [&](const JsonValue& v) { return contains(*b, v); });
      }
      bool any = std::any_of(a->items.begin(), a->items.end(),
                             [&](const JsonValue& v) { return contains(*b, v); });
      return op == "anyof" ? any : !any;
    }
    if (op == "contains") {
      if (a->isArray()) return contains(*a, *b);
      if (a->kind == Kind::kString && b->kind == Kind::kString) {
        return a->text.find(b->text) != std::string::npos;
      }
      return false;
    }
    if (op == "size") {
      auto n = numberOf(*b);
      if (!n) return false;
      if (a->isArray()) return static_cast<double>(a->items.size()) == *n;
      if (a->kind == Kind::kString) return static_cast<double>(a->text.size()) == *n;
      return false;
    }
    if (op == "empty") {
      if (b->kind != Kind::kBool) return false;
      bool wantEmpty = b->text == "true";
      if (a->isArray()) return a->items.empty() == wantEmpty;
      if (a->kind == Kind::kString) return a->text.empty() == wantEmpty;
      return false;
    }
    return false;
  }

  const JsonValue& root_;
};

Compiled compileText(std::string_view full, std::string_view text) {
  Compiler compiler(full, text);
  Compiled compiled;
  compiled.tokens = compiler.compilePath();
  compiled.definite = std::all_of(compiled.tokens.begin(), compiled.tokens.end(), isDefiniteToken);
  compiled.function =
      !compiled.tokens.empty() && compiled.tokens.back().type == Token::Type::kFunction;
  return compiled;
}

}  // namespace

JsonPath JsonPath::compile(std::string_view path) {
  if (path.empty()) throw InvalidPathException("Invalid JSONPath: the path is empty");
  std::string text(util::trim(path, " \t"));
  if (text.empty()) throw InvalidPathException("Invalid JSONPath: the path is blank");
  if (text.front() != '$' && text.front() != '@') text = "$." + text;
  JsonPath compiled;
  compiled.text_ = std::string(path);
  auto tokens = std::make_shared<const Compiled>(compileText(path, text));
  compiled.definite_ = tokens->definite;
  compiled.function_ = tokens->function;
  compiled.compiled_ = std::move(tokens);
  return compiled;
}

JsonValue JsonPath::read(const JsonValue& root) const {
  return Evaluator(root).evaluate(*compiled_, root).value_or(JsonValue{});
}

std::optional<std::string> JsonPath::readText(const JsonValue& root) const {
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
      if (isWholeLiteral(t)) {
        bool negative = t.front() == '-';
        if (t.front() == '-' || t.front() == '+') t.remove_prefix(1);
        std::size_t nonZero = t.find_first_not_of('0');
        if (nonZero == std::string_view::npos) return "0";
        return (negative ? "-" : "") + std::string(t.substr(nonZero));
      }
      if (t.size() > 18) return value.text;  // kept exactly as written
      return util::doubleText(*numberOf(value));
    }
    default:
      return std::nullopt;
  }
}

}  // namespace sondex::client::json
