// A compiled JSONPath (json_path_ast.hpp) evaluated over a document.
//
// Evaluation walks the tokens over the tree depth-first, collecting pointers to the matched values
// in document order; a deep scan applies the following token to the node itself and then to every
// descendant, pre-order. A function step keeps the node it is reached with, so the matches are
// the function's input. Filters evaluate their sub-paths with the same walk, from the filtered
// node for `@` and from the document's root for `$`.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

#include "client/json/filter_regex.hpp"
#include "client/json/json_path_ast.hpp"
#include "client/util/text.hpp"

namespace sondex::client::json::detail {
namespace {

using Kind = JsonValue::Kind;
using Matches = std::vector<const JsonValue*>;

// Members by name with repeated names collapsed to their last value, in first-seen order.
template <class F>
void forEachMember(const JsonValue& object, F&& f) {
  // Quadratic in the number of members, with no allocation. For {"a":1,"b":2,"a":3} it calls f for
  // a with 3, then for b with 2; the second a is skipped because an earlier member has its name.
  const auto& m = object.members;
  for (std::size_t i = 0; i < m.size(); ++i) {
    bool seen = false;
    for (std::size_t j = 0; j < i && !seen; ++j) seen = m[j].name == m[i].name;
    if (!seen) f(m[i].name, *object.find(m[i].name));
  }
}

// Counts distinct names, not entries of `members`, so that length() and object equality agree with
// what forEachMember visits.
std::size_t memberCount(const JsonValue& object) {
  std::size_t n = 0;
  forEachMember(object, [&](const std::string&, const JsonValue&) { ++n; });
  return n;
}

JsonValue numberValue(std::string text) {
  JsonValue v;
  v.kind = Kind::kNumber;
  v.text = std::move(text);
  return v;
}

// Copies the matched values, so the resulting array does not depend on the document that the
// pointers lead into.
JsonValue arrayOf(const Matches& matches) {
  JsonValue list;
  list.kind = Kind::kArray;
  for (const JsonValue* v : matches) list.items.push_back(*v);
  return list;
}

// --- equality and comparison ---

bool deepEqual(const JsonValue& a, const JsonValue& b);

// `==`: numbers by value, also against a string holding a number; all else as deepEqual.
bool valuesEqual(const JsonValue& a, const JsonValue& b) {
  // Two numbers compare as doubles, so 1 equals 1.0, and NaN equals nothing, itself included.
  auto na = numberOf(a), nb = numberOf(b);
  if (na && nb) return *na == *nb;
  if (na && b.kind == Kind::kString) {
    char* end = nullptr;
    double d = std::strtod(b.text.c_str(), &end);
    // The whole string has to be a number: "10" equals 10, "10px" does not, as strtod stops at the
    // p. The check for empty text is needed because strtod gives 0 for "" with `end` at the
    // terminator, which would make "" equal 0.
    return !b.text.empty() && *end == '\0' && d == *na;
  }
  // Swaps the sides so the string branch above handles this case; the swapped call ends there and
  // recurses no further.
  if (nb && a.kind == Kind::kString) return valuesEqual(b, a);
  return deepEqual(a, b);
}

bool objectsEqual(const JsonValue& a, const JsonValue& b) {
  bool same = true;
  std::size_t count = 0;
  // Finding every distinct name of `a` in `b` shows only that `a` is contained in `b`; the equal
  // distinct counts then rule out extra names in `b`. {"a":1} against {"a":1,"b":2} passes the
  // loop but fails on 1 against 2. Member order does not matter.
  forEachMember(a, [&](const std::string& name, const JsonValue& v) {
    ++count;
    const JsonValue* other = b.find(name);
    if (other == nullptr || !valuesEqual(v, *other)) same = false;
  });
  return same && count == memberCount(b);
}

// `===`: same kind and same value; the items and members of containers compare as `==`.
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
      // With both end iterators given, std::equal returns false for arrays of different lengths
      // and does not read past the shorter one. Items go through valuesEqual, so [1] === ["1"]
      // holds although 1 === "1" does not.
      return std::equal(a.items.begin(), a.items.end(), b.items.begin(), b.items.end(),
                        valuesEqual);
    case Kind::kObject:
      return objectsEqual(a, b);
  }
  return false;
}

// -1, 0 or 1 for two numbers (not NaN) or two strings; nothing for any other pair.
std::optional<int> order(const JsonValue& a, const JsonValue& b) {
  auto na = numberOf(a), nb = numberOf(b);
  if (na && nb) {
    if (std::isnan(*na) || std::isnan(*nb)) return std::nullopt;
    return *na < *nb ? -1 : *na > *nb ? 1 : 0;
  }
  // The string comparison is by char value and may return any negative or positive int, so callers
  // must test the sign and not compare with 1 or -1.
  if (a.kind == Kind::kString && b.kind == Kind::kString) return a.text.compare(b.text);
  return std::nullopt;
}

bool ordered(Op op, const JsonValue& a, const JsonValue& b) {
  auto o = order(a, b);
  // A pair without an order fails all four operators, so `!(@.a < 5)` is not the same as `@.a >=
  // 5`: for a string a, the first is true and the second false.
  if (!o) return false;
  switch (op) {
    case Op::kLess:
      return *o < 0;
    case Op::kLessEqual:
      return *o <= 0;
    case Op::kGreater:
      return *o > 0;
    default:  // kGreaterEqual
      return *o >= 0;
  }
}

bool contains(const JsonValue& array, const JsonValue& v) {
  return std::any_of(array.items.begin(), array.items.end(),
                     [&](const JsonValue& item) { return valuesEqual(item, v); });
}

// Whether any item of the array `a` is in the array `b`.
bool shareAnItem(const JsonValue& a, const JsonValue& b) {
  return std::any_of(a.items.begin(), a.items.end(),
                     [&](const JsonValue& v) { return contains(b, v); });
}

// `subsetof`, `anyof`, `noneof`: false unless both sides are arrays.
bool compareSets(Op op, const JsonValue& a, const JsonValue& b) {
  if (!a.isArray() || !b.isArray()) return false;
  if (op == Op::kSubsetOf) {
    // An empty left array is a subset of any array, since all_of over no items is true.
    return std::all_of(a.items.begin(), a.items.end(),
                       [&](const JsonValue& v) { return contains(b, v); });
  }
  // One test serves both operators: anyof wants a shared item, noneof wants none. For [1,2] and
  // [2,3] the item 2 is shared, so anyof holds and noneof fails. An empty array on either side
  // shares nothing, which satisfies noneof.
  return shareAnItem(a, b) == (op == Op::kAnyOf);
}

bool hasSize(const JsonValue& a, const JsonValue& size) {
  auto n = numberOf(size);
  if (!n) return false;
  if (a.isArray()) return static_cast<double>(a.items.size()) == *n;
  // A string's size is its count of bytes, not of characters.
  if (a.kind == Kind::kString) return static_cast<double>(a.text.size()) == *n;
  return false;
}

bool isEmptyAs(const JsonValue& a, const JsonValue& flag) {
  if (flag.kind != Kind::kBool) return false;
  // The flag chooses which state passes: `empty false` accepts arrays and strings that have
  // content. Other kinds fail for either flag.
  bool wantEmpty = flag.text == "true";
  if (a.isArray()) return a.items.empty() == wantEmpty;
  if (a.kind == Kind::kString) return a.text.empty() == wantEmpty;
  return false;
}

bool holds(const JsonValue& a, const JsonValue& b) {
  // On an array this tests for an equal item, with the number and string matching of valuesEqual;
  // on a string it looks for a substring, which the empty string always is.
  if (a.isArray()) return contains(a, b);
  if (a.kind == Kind::kString && b.kind == Kind::kString) {
    return a.text.find(b.text) != std::string::npos;
  }
  return false;
}

// The operators other than `=~` and the (in)equalities, over two present values.
bool compareValues(Op op, const JsonValue& a, const JsonValue& b) {
  switch (op) {
    case Op::kLess:
    case Op::kLessEqual:
    case Op::kGreater:
    case Op::kGreaterEqual:
      return ordered(op, a, b);
    case Op::kIn:
      return b.isArray() && contains(b, a);
    case Op::kNotIn:
      // The exact opposite of `in` for two present values, so a right side that is not an array
      // makes `nin` true. A missing side never gets here: compare has already answered false.
      return !b.isArray() || !contains(b, a);
    case Op::kSubsetOf:
    case Op::kAnyOf:
    case Op::kNoneOf:
      return compareSets(op, a, b);
    case Op::kContains:
      return holds(a, b);
    case Op::kSize:
      return hasSize(a, b);
    case Op::kEmpty:
      return isEmptyAs(a, b);
    default:
      return false;
  }
}

// --- functions ---

double aggregate(Function function, const std::vector<double>& numbers) {
  // `numbers` must not be empty: min_element and max_element would return the end iterator, and
  // the averages would divide by zero. applyFunction checks this before calling.
  switch (function) {
    case Function::kMin:
      return *std::min_element(numbers.begin(), numbers.end());
    case Function::kMax:
      return *std::max_element(numbers.begin(), numbers.end());
    default:
      break;
  }
  double sum = 0, squares = 0;
  for (double n : numbers) {
    sum += n;
    squares += n * n;
  }
  double count = static_cast<double>(numbers.size());
  if (function == Function::kSum) return sum;
  if (function == Function::kAvg) return sum / count;
  double mean = sum / count;  // stddev, of the population
  // Mean of the squares less the square of the mean. For 2 and 4 that is 20 / 2 - 3 * 3 = 1, so
  // the result is 1. Rounding can push the difference slightly below zero for nearly equal
  // numbers, and the max keeps sqrt from returning NaN then.
  return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

std::optional<JsonValue> applyFunction(Function function, const JsonValue& input) {
  if (function == Function::kLength) {
    if (input.isArray()) return numberValue(std::to_string(input.items.size()));
    if (input.isObject()) return numberValue(std::to_string(memberCount(input)));
    return std::nullopt;
  }
  if (!input.isArray()) return std::nullopt;
  std::vector<double> numbers;
  for (const auto& item : input.items) {
    // Items that are not numbers are left out and do not count towards the average: [1,"2",3]
    // averages 1 and 3 to 2.
    if (auto n = numberOf(item)) numbers.push_back(*n);
  }
  if (numbers.empty()) return std::nullopt;  // nothing to aggregate
  return numberValue(util::doubleText(aggregate(function, numbers)));
}

// --- the walk ---

using Steps = std::span<const Token>;

/// One evaluation over one document; `root_` is what `$` in a filter names.
class Evaluator {
 public:
  explicit Evaluator(const JsonValue& root) : root_(root) {}

  std::optional<JsonValue> evaluate(const CompiledPath& path, const JsonValue& start) {
    // Points into the tree under `start`, which must stay alive and unchanged until the matches
    // are copied below.
    Matches found;
    walk(path.tokens, start, found);
    // Only a definite path reports nothing found. An indefinite one goes on with an empty array,
    // on which length() gives 0 and the other functions give nothing.
    if (path.definite && found.empty()) return std::nullopt;
    JsonValue value = path.definite ? *found.front() : arrayOf(found);
    // The function receives the single node of a definite path, or the array of all matches
    // otherwise. `$.a.length()` measures a itself, while `$.a[*].length()` counts the matches.
    if (path.function) return applyFunction(path.tokens.back().function, value);
    return value;
  }

 private:
  void walk(Steps steps, const JsonValue& node, Matches& out) {
    // All steps are used up, so this node is a match. A bare `$` has no steps and matches its
    // start at once.
    if (steps.empty()) {
      out.push_back(&node);
      return;
    }
    const Token& t = steps.front();
    Steps next = steps.subspan(1);
    switch (t.type) {
      case Token::Type::kProperty:
        walkNames(t, next, node, out);
        break;
      case Token::Type::kIndex:
        walkIndexes(t, next, node, out);
        break;
      case Token::Type::kSlice:
        walkSlice(t, next, node, out);
        break;
      case Token::Type::kWildcard:
        walkChildren(next, node, out);
        break;
      case Token::Type::kScan:
        scan(next, node, out);
        break;
      case Token::Type::kFilter:
        walkFilter(t, next, node, out);
        break;
      case Token::Type::kFunction:
        // `next` can be ignored because the compiler accepts a function only as the last step.
        out.push_back(&node);
        break;
    }
  }

  void walkNames(const Token& t, Steps next, const JsonValue& node, Matches& out) {
    if (!node.isObject()) return;
    // Matches follow the order of the names in the path, not in the document, and a missing name
    // adds nothing.
    for (const auto& name : t.names) {
      if (const JsonValue* v = node.find(name)) walk(next, *v, out);
    }
  }

  void walkIndexes(const Token& t, Steps next, const JsonValue& node, Matches& out) {
    if (!node.isArray()) return;
    long long size = static_cast<long long>(node.items.size());
    for (long long index : t.indexes) {
      // Negative indexes count from the end: with 3 items, -1 becomes 2, while -4 becomes -1 and
      // is skipped. Out of range indexes are dropped, not clamped as in a slice.
      long long at = index < 0 ? size + index : index;
      if (at >= 0 && at < size) walk(next, node.items[static_cast<std::size_t>(at)], out);
    }
  }

  void walkSlice(const Token& t, Steps next, const JsonValue& node, Matches& out) {
    if (!node.isArray()) return;
    long long size = static_cast<long long>(node.items.size());
    // Both ends are brought into 0..size after a negative one is counted from the end, so the loop
    // cannot leave the array. With 5 items, `[-2:]` runs from 3 to 5 and `[-9:2]` from 0 to 2.
    // When `from` is not below `to`, nothing matches.
    auto clamp = [&](long long v) { return std::clamp(v < 0 ? size + v : v, 0LL, size); };
    long long from = t.from ? clamp(*t.from) : 0;
    long long to = t.to ? clamp(*t.to) : size;
    for (long long k = from; k < to; ++k) walk(next, node.items[static_cast<std::size_t>(k)], out);
  }

  void walkChildren(Steps next, const JsonValue& node, Matches& out) {
    if (node.isArray()) {
      for (const auto& item : node.items) walk(next, item, out);
    } else if (node.isObject()) {
      forEachMember(node, [&](const std::string&, const JsonValue& v) { walk(next, v, out); });
    }
  }

  void scan(Steps next, const JsonValue& node, Matches& out) {
    walk(next, node, out);
    if (node.isArray()) {
      for (const auto& item : node.items) {
        // Scalars are not scanned themselves; a step such as a name or `*` reaches them from their
        // parent. For `$..a` on {"a":{"a":1}} the outer object gives {"a":1} first, then the scan
        // of that value gives 1.
        if (item.isContainer()) scan(next, item, out);
      }
    } else if (node.isObject()) {
      forEachMember(node, [&](const std::string&, const JsonValue& v) {
        if (v.isContainer()) scan(next, v, out);
      });
    }
  }

  // An array's items that pass; an object passes or not as a whole.
  void walkFilter(const Token& t, Steps next, const JsonValue& node, Matches& out) {
    if (node.isArray()) {
      for (const auto& item : node.items) {
        if (test(*t.filter, item)) walk(next, item, out);
      }
    } else if (node.isObject() && test(*t.filter, node)) {
      walk(next, node, out);
    }
  }

  // --- filters ---

  bool test(const Expr& e, const JsonValue& current) {
    switch (e.type) {
      case Expr::Type::kAnd:
        // Terms are tested in order and stop at the first that settles the result, so later
        // sub-paths may not be evaluated.
        return std::all_of(e.terms.begin(), e.terms.end(),
                           [&](const ExprPtr& term) { return test(*term, current); });
      case Expr::Type::kOr:
        return std::any_of(e.terms.begin(), e.terms.end(),
                           [&](const ExprPtr& term) { return test(*term, current); });
      case Expr::Type::kNot:
        return !test(*e.terms.front(), current);
      case Expr::Type::kExists:
        return exists(e.a, current);
      case Expr::Type::kCompare:
        return compare(e, current);
    }
    return false;
  }

  // The operand's value: nothing for a path that names nothing.
  std::optional<JsonValue> valueOf(const Operand& o, const JsonValue& current) {
    if (o.type == Operand::Type::kLiteral) return o.literal;
    if (o.type == Operand::Type::kRegex) {
      JsonValue v;
      // Outside `=~`, a regular expression stands for its pattern text as a plain string.
      v.kind = Kind::kString;
      v.text = o.regexText;
      return v;
    }
    // Runs on this same Evaluator, so `$` in a filter nested inside the sub-path still means the
    // document's root and not the current node.
    return evaluate(*o.path, o.fromRoot ? root_ : current);
  }

  bool exists(const Operand& o, const JsonValue& current) {
    auto v = valueOf(o, current);
    if (!v) return false;
    // A definite path or a function that gave a value exists even when that value is null; an
    // indefinite path always gives an array, so it must have an item. readRelation builds kExists
    // only for path operands, so `o.path` is set.
    return o.path->definite || o.path->function || !v->items.empty();
  }

  // A missing side makes `==` false and `!=` true, and every other operator false.
  bool compare(const Expr& e, const JsonValue& current) {
    // Handled before the operands are evaluated, since valueOf would reduce the regular expression
    // to its text.
    if (e.op == Op::kMatches) return matches(e, current);
    auto a = valueOf(e.a, current);
    auto b = valueOf(e.b, current);
    // A missing value is not a JSON null: `@.x == null` is true for {"x":null} but false for {},
    // where `@.x != null` is true.
    bool both = a && b;
    switch (e.op) {
      case Op::kEqual:
        return both && valuesEqual(*a, *b);
      case Op::kStrictEqual:
        return both && deepEqual(*a, *b);
      case Op::kNotEqual:
        return !(both && valuesEqual(*a, *b));
      case Op::kStrictNotEqual:
        return !(both && deepEqual(*a, *b));
      default:
        return both && compareValues(e.op, *a, *b);
    }
  }

  // `=~` with the regular expression on either side; the other side's scalar text is matched.
  bool matches(const Expr& e, const JsonValue& current) {
    // With a regular expression on both sides the right one is the pattern, matched against the
    // left one's text. The compiler refuses `=~` with none, so `pattern.regex` is set.
    bool regexRight = e.b.type == Operand::Type::kRegex;
    const Operand& pattern = regexRight ? e.b : e.a;
    auto v = valueOf(regexRight ? e.a : e.b, current);
    // Numbers and booleans are matched by their stored text; null, containers and the match array
    // of an indefinite path fail.
    if (!v || (v->kind != Kind::kString && v->kind != Kind::kNumber && v->kind != Kind::kBool)) {
      return false;
    }
    return pattern.regex->matches(v->text);
  }

  // Held by reference, so the document must outlive the Evaluator; evaluate below creates one per
  // call for that reason.
  const JsonValue& root_;
};

}  // namespace

std::optional<JsonValue> evaluate(const CompiledPath& path, const JsonValue& root) {
  return Evaluator(root).evaluate(path, root);
}

std::optional<double> numberOf(const JsonValue& value) {
  if (value.kind != Kind::kNumber) return std::nullopt;
  // Every kNumber yields a value from here on, which lets callers treat an empty result as "not a
  // number". The result may still be NaN or infinite, so order checks for NaN.
  const std::string& t = value.text;
  if (t == "NaN") return std::nan("");
  if (t == "Infinity" || t == "+Infinity") return HUGE_VAL;
  if (t == "-Infinity") return -HUGE_VAL;
  return std::strtod(t.c_str(), nullptr);
}

}  // namespace sondex::client::json::detail
