// JSONPath text to its compiled form (json_path_ast.hpp).
//
// A recursive-descent reader over the path text: the steps of the path one by one, then inside a
// filter `||` over `&&` over `!` and parentheses over a relation of two operands. A sub-path
// operand (`@...` or `$...`) is cut out of the text by its brackets and compiled on its own, so
// its errors give positions within the sub-path.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <regex>

#include "client/json/filter_regex.hpp"
#include "client/json/json_path.hpp"
#include "client/json/json_path_ast.hpp"
#include "client/util/text.hpp"

namespace sondex::client::json::detail {
namespace {

struct Named {
  std::string_view text;
  Op op;
};

// Longer operators before their prefixes ("===" before "==", "<=" before "<", "nin" before "in").
constexpr Named kOperators[] = {
    {"===", Op::kStrictEqual},
    {"!==", Op::kStrictNotEqual},
    {"==", Op::kEqual},
    {"!=", Op::kNotEqual},
    {"<=", Op::kLessEqual},
    {">=", Op::kGreaterEqual},
    {"=~", Op::kMatches},
    {"<", Op::kLess},
    {">", Op::kGreater},
    {"nin", Op::kNotIn},
    {"in", Op::kIn},
    {"subsetof", Op::kSubsetOf},
    {"anyof", Op::kAnyOf},
    {"noneof", Op::kNoneOf},
    {"size", Op::kSize},
    {"empty", Op::kEmpty},
    {"contains", Op::kContains},
};

struct NamedFunction {
  std::string_view name;
  Function function;
};

constexpr NamedFunction kFunctions[] = {
    {"length", Function::kLength}, {"size", Function::kLength}, {"min", Function::kMin},
    {"max", Function::kMax},       {"avg", Function::kAvg},     {"stddev", Function::kStddev},
    {"sum", Function::kSum},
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

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

/// Reads one path text; used once per path and once per sub-path of a filter.
class Compiler {
 public:
  // `full` is the path as the user wrote it, for error messages; `path` starts with '$' or '@';
  // `depth` is the nesting of the filter that holds it as a sub-path.
  Compiler(std::string_view full, std::string_view path, int depth = 0)
      : full_(full), s_(path), depth_(depth) {}

  CompiledPath compile() {
    CompiledPath compiled;
    compiled.tokens = readSteps();
    const auto& tokens = compiled.tokens;
    compiled.definite = std::all_of(tokens.begin(), tokens.end(), isDefiniteToken);
    compiled.function = !tokens.empty() && tokens.back().type == Token::Type::kFunction;
    return compiled;
  }

 private:
  [[noreturn]] void fail(std::string_view why) const {
    throw InvalidPathException(
        fmt::format("Invalid JSONPath \"{}\" at position {}: {}", full_, pos_, why));
  }

  // One more level of filter, `!` or parenthesis while it lives: compiling and evaluating
  // recurse once per level, so a hostile path could otherwise exhaust the stack.
  class Level {
   public:
    explicit Level(Compiler& c) : c_(c) {
      if (++c_.depth_ > kMaxFilterNesting) c_.fail("filters nest too deeply");
    }
    ~Level() { --c_.depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

   private:
    Compiler& c_;
  };

  bool atEnd() const { return pos_ >= s_.size(); }
  bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  bool lookingAt(std::string_view word) const { return s_.substr(pos_).starts_with(word); }

  void skipSpace() {
    while (at(' ') || at('\t')) ++pos_;
  }

  void expect(char c) {
    skipSpace();
    if (!at(c)) fail(fmt::format("expected '{}'", c));
    ++pos_;
  }

  // --- steps ---

  std::vector<Token> readSteps() {
    ++pos_;  // '$' or '@'
    std::vector<Token> tokens;
    while (!atEnd()) {
      if (at('.')) {
        readDots(tokens);
      } else if (at('[')) {
        tokens.push_back(readBracket());
      } else {
        fail(fmt::format("unexpected character '{}'", s_[pos_]));
      }
      if (tokens.back().type == Token::Type::kFunction && !atEnd()) {
        fail("a function must be the last step of a path");
      }
    }
    if (!tokens.empty() && tokens.back().type == Token::Type::kScan) {
      fail("Path must not end with a '.' or '..'");
    }
    return tokens;
  }

  // `.name`, `.*`, `.fn()`, or a deep scan `..` with the step it applies.
  void readDots(std::vector<Token>& tokens) {
    bool scan = pos_ + 1 < s_.size() && s_[pos_ + 1] == '.';
    pos_ += scan ? 2 : 1;
    if (atEnd()) fail("Path must not end with a '.' or '..'");
    if (scan) {
      Token t;
      t.type = Token::Type::kScan;
      tokens.push_back(t);
      if (at('[')) return;  // the bracket is read as the next step
      if (at('.')) fail("unexpected '.'");
    } else if (at('[') || at('.')) {
      fail("unexpected character after '.'");
    }
    tokens.push_back(readDotted());
  }

  Token readDotted() {
    Token t;
    if (at('*')) {
      ++pos_;
      t.type = Token::Type::kWildcard;
      return t;
    }
    std::size_t start = pos_;
    while (!atEnd() && !at('.') && !at('[') && !at('(') && !at(' ')) ++pos_;
    std::string name(s_.substr(start, pos_ - start));
    if (name.empty()) fail("empty property name");
    if (at('(')) return readFunction(name);
    if (at(' ')) fail("unexpected space");
    t.type = Token::Type::kProperty;
    t.names.push_back(std::move(name));
    return t;
  }

  Token readFunction(std::string_view name) {
    ++pos_;  // '('
    skipSpace();
    if (!at(')')) fail("functions take no arguments here");
    ++pos_;
    auto known = std::find_if(std::begin(kFunctions), std::end(kFunctions),
                              [&](const NamedFunction& f) { return f.name == name; });
    if (known == std::end(kFunctions)) {
      fail(fmt::format("Function with name: {} does not exist.", name));
    }
    Token t;
    t.type = Token::Type::kFunction;
    t.function = known->function;
    return t;
  }

  Token readBracket() {
    ++pos_;  // '['
    skipSpace();
    if (atEnd()) fail("unterminated '['");
    if (at('*')) {
      ++pos_;
      expect(']');
      Token t;
      t.type = Token::Type::kWildcard;
      return t;
    }
    if (at('?')) return readFilter();
    if (at('\'') || at('"')) return readNames();
    return readIndexesOrSlice();
  }

  // `[?(expression)]`
  Token readFilter() {
    ++pos_;  // '?'
    expect('(');
    Token t;
    t.type = Token::Type::kFilter;
    t.filter = readOr();
    expect(')');
    expect(']');
    return t;
  }

  // `['a']`, `["a", 'b']`
  Token readNames() {
    Token t;
    t.type = Token::Type::kProperty;
    while (true) {
      skipSpace();
      if (!at('\'') && !at('"')) fail("expected a quoted name");
      t.names.push_back(readQuoted());
      skipSpace();
      if (!at(',')) break;
      ++pos_;
    }
    expect(']');
    return t;
  }

  // `[n]`, `[-n]`, `[a,b]`, `[a:b]` with either end optional.
  Token readIndexesOrSlice() {
    Token t;
    std::optional<long long> first = readInteger();
    if (at(':')) {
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
    while (at(',')) {
      ++pos_;
      auto next = readInteger();
      if (!next) fail("expected an array index");
      t.indexes.push_back(*next);
    }
    expect(']');
    return t;
  }

  std::string readQuoted() {
    char quote = s_[pos_++];
    std::string out;
    while (!atEnd() && !at(quote)) {
      if (at('\\') && pos_ + 1 < s_.size()) ++pos_;
      out += s_[pos_++];
    }
    if (atEnd()) fail("unterminated quoted text");
    ++pos_;
    return out;
  }

  std::optional<long long> readInteger() {
    skipSpace();
    std::size_t start = pos_;
    if (at('-')) ++pos_;
    while (!atEnd() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    if (pos_ == start) return std::nullopt;
    long long v = 0;
    auto [p, ec] = std::from_chars(s_.data() + start, s_.data() + pos_, v);
    if (ec != std::errc{} || p != s_.data() + pos_) fail("bad array index");
    skipSpace();
    return v;
  }

  // --- filter expressions ---

  // A chain of `next` joined by `op`, as one node holding its terms in order: however long the
  // chain, it adds one level to the tree that evaluating and freeing it recurse through.
  ExprPtr readChain(std::string_view op, Expr::Type type, ExprPtr (Compiler::*next)()) {
    ExprPtr first = (this->*next)();
    skipSpace();
    if (!lookingAt(op)) return first;
    auto e = std::make_shared<Expr>();
    e->type = type;
    e->terms.push_back(std::move(first));
    while (lookingAt(op)) {
      pos_ += op.size();
      e->terms.push_back((this->*next)());
      skipSpace();
    }
    return e;
  }

  ExprPtr readOr() { return readChain("||", Expr::Type::kOr, &Compiler::readAnd); }
  ExprPtr readAnd() { return readChain("&&", Expr::Type::kAnd, &Compiler::readUnary); }

  // Every nesting (a filter, `!`, parentheses, a sub-path's filter) passes through here once.
  ExprPtr readUnary() {
    Level level(*this);
    skipSpace();
    if (atEnd()) fail("unterminated filter");
    if (at('!') && !lookingAt("!=")) {
      ++pos_;
      auto e = std::make_shared<Expr>();
      e->type = Expr::Type::kNot;
      e->terms.push_back(readUnary());
      return e;
    }
    if (at('(')) {
      ++pos_;
      ExprPtr inner = readOr();
      expect(')');
      return inner;
    }
    return readRelation();
  }

  // `a op b`, or a lone sub-path that tests whether it names anything.
  ExprPtr readRelation() {
    auto e = std::make_shared<Expr>();
    e->a = readOperand();
    skipSpace();
    if (auto op = readOperator()) {
      e->type = Expr::Type::kCompare;
      e->op = *op;
      e->b = readOperand();
      if (e->op == Op::kMatches && e->b.type != Operand::Type::kRegex &&
          e->a.type != Operand::Type::kRegex) {
        fail("=~ needs a regular expression /.../");
      }
      return e;
    }
    if (e->a.type != Operand::Type::kPath) fail("expected a comparison operator");
    e->type = Expr::Type::kExists;
    return e;
  }

  // A word operator ("in", "size", ...) must not run on into a longer word.
  std::optional<Op> readOperator() {
    for (const Named& o : kOperators) {
      if (!lookingAt(o.text)) continue;
      bool word = std::isalpha(static_cast<unsigned char>(o.text.front())) != 0;
      std::size_t after = pos_ + o.text.size();
      if (word && after < s_.size() && isWordChar(s_[after])) continue;
      pos_ = after;
      return o.op;
    }
    return std::nullopt;
  }

  Operand readOperand() {
    skipSpace();
    if (atEnd()) fail("expected a value");
    if (at('@') || at('$')) return readPathOperand();
    if (at('/')) return readRegexOperand();
    return readLiteralOperand();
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

  // Whether `d` ends a sub-path that is not inside brackets: a space, a closing parenthesis, the
  // start of an operator or a comma.
  static bool endsSubPath(char d) {
    return d == ' ' || d == ')' || d == '=' || d == '!' || d == '<' || d == '>' || d == '&' ||
           d == '|' || d == '~' || d == ',';
  }

  // `@...` or `$...`, up to what ends it outside brackets and quotes; `()` belongs to it.
  Operand readPathOperand() {
    Operand o;
    o.type = Operand::Type::kPath;
    o.fromRoot = at('$');
    std::size_t start = pos_;
    int depth = 0;
    char quote = 0;
    while (!atEnd()) {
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
      } else if (depth == 0 && endsSubPath(d)) {
        break;
      }
      ++pos_;
    }
    std::string_view sub = s_.substr(start, pos_ - start);
    o.path = std::make_shared<const CompiledPath>(Compiler(full_, sub, depth_).compile());
    return o;
  }

  // `/pattern/flags`; of the flags only `i` has an effect.
  Operand readRegexOperand() {
    Operand o;
    o.type = Operand::Type::kRegex;
    std::size_t start = ++pos_;
    while (!atEnd() && !at('/')) {
      if (at('\\')) ++pos_;
      ++pos_;
    }
    if (atEnd()) fail("unterminated regular expression");
    o.regexText = std::string(s_.substr(start, pos_ - start));
    ++pos_;
    bool ignoreCase = false;
    while (!atEnd() && std::isalpha(static_cast<unsigned char>(s_[pos_]))) {
      ignoreCase = ignoreCase || at('i');
      ++pos_;
    }
    try {
      o.regex = std::make_shared<const FilterRegex>(o.regexText, ignoreCase);
    } catch (const RegexRefused& e) {
      fail(fmt::format("regular expression refused: {}", e.what()));
    } catch (const std::regex_error& e) {
      fail(fmt::format("invalid regular expression: {}", e.what()));
    }
    return o;
  }

  // A JSON literal: string, number, true/false/null, array or object.
  Operand readLiteralOperand() {
    std::size_t start = pos_;
    skipLiteral();
    std::string_view literal = s_.substr(start, pos_ - start);
    if (literal.empty()) fail("expected a value");
    Operand o;
    o.type = Operand::Type::kLiteral;
    try {
      JsonReadOptions options = JsonReadOptions::lenient();
      options.trailingText = false;
      o.literal = parseJson(literal, options);
    } catch (const JsonParseError&) {
      fail(fmt::format("invalid value '{}'", literal));
    }
    return o;
  }

  // Steps over a literal: a bracketed one to its matching close, a quoted one to its closing
  // quote, a word or number to its last character.
  void skipLiteral() {
    if (at('[') || at('{')) {
      int depth = 0;
      char quote = 0;
      for (; !atEnd(); ++pos_) {
        char d = s_[pos_];
        if (insideQuotes(d, quote)) {
          // quoted text holds no brackets
        } else if (d == '[' || d == '{') {
          ++depth;
        } else if ((d == ']' || d == '}') && --depth == 0) {
          ++pos_;
          break;
        }
      }
    } else if (at('\'') || at('"')) {
      readQuoted();
    } else {
      while (!atEnd() && (isWordChar(s_[pos_]) || at('-') || at('+') || at('.'))) ++pos_;
    }
  }

  std::string_view full_;
  std::string_view s_;
  std::size_t pos_ = 0;
  int depth_;
};

}  // namespace

std::shared_ptr<const CompiledPath> compilePath(std::string_view path) {
  if (path.empty()) throw InvalidPathException("Invalid JSONPath: the path is empty");
  std::string text(util::trim(path, " \t"));
  if (text.empty()) throw InvalidPathException("Invalid JSONPath: the path is blank");
  if (text.front() != '$' && text.front() != '@') text = "$." + text;
  return std::make_shared<const CompiledPath>(Compiler(path, text).compile());
}

}  // namespace sondex::client::json::detail
