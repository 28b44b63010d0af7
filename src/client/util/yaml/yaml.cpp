/*
 * Builds node trees from YAML text, one per document, on top of libyaml's event parser.
 * YamlComposer pulls events one at a time and descends recursively: composeNode handles each node
 * and hands mappings to composeMapping, which also expands merge keys. Plain scalars are typed by
 * their spelling and rewritten in a normal form, so that equal values have equal text. Anchored
 * nodes are shared by pointer within a document, and merged entries are charged to a budget that
 * the caller may share between calls. Failures leave as YamlError with a position, and no partial
 * result is returned.
 */
#include "client/util/yaml/yaml.hpp"

#include <fmt/format.h>
#include <yaml.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "client/util/text.hpp"

namespace sondex::client::util {
namespace {

// libyaml expands the "!!" shorthand, so "!!int" arrives as this prefix followed by "int".
constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

// libyaml counts lines and columns from 0, while the marks count from 1 as editors do.
YamlMark markOf(const yaml_mark_t& m) { return {m.line + 1, m.column + 1}; }

std::string at(YamlMark m) { return fmt::format("line {}, column {}", m.line, m.column); }

bool isDigitIn(char c, int base) {
  // The ctype functions are undefined for negative values, hence the cast to unsigned char.
  if (base == 16) return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  return c >= '0' && c < '0' + base;
}

// Decimal digits kept least significant first, so integers of any size convert exactly.
using BigDecimal = std::vector<int>;

// Computes n * mul + add in place, carrying from the lowest digit up. With n = 25, held as {5, 2},
// mul 16 and add 3: 83 leaves 3 and carries 8, 40 leaves 0 and carries 4, and the result {3, 0, 4}
// is 403. An empty vector counts as zero.
void mulAdd(BigDecimal& n, int mul, int add) {
  int carry = add;
  for (int& d : n) {
    int v = d * mul + carry;
    d = v % 10;
    carry = v / 10;
  }
  for (; carry > 0; carry /= 10) n.push_back(carry % 10);
}

// Reads the digits from the most significant end. Zero loses its sign, so "-0" and "0" resolve to
// the same text.
std::string decimalText(const BigDecimal& n, bool negative) {
  std::string out;
  for (auto it = n.rbegin(); it != n.rend(); ++it) {
    if (out.empty() && *it == 0) continue;
    out += static_cast<char>('0' + *it);
  }
  if (out.empty()) return "0";
  return negative ? "-" + out : out;
}

// Valid only for characters that isDigitIn accepts; letters count from 10 in either case.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// `body` holds digits of `base` and underscores; at least one digit unless `allowNoDigit`.
bool digitsOf(std::string_view body, int base, BigDecimal& out, bool allowNoDigit = false) {
  bool any = false;
  for (char c : body) {
    if (c == '_') continue;
    if (!isDigitIn(c, base)) return false;
    // Each digit shifts the earlier ones up by one place of the base: "1F" in base 16 goes 1, then
    // 1 * 16 + 15 = 31. When a later character is bad, `out` keeps a partial value, so callers
    // must discard it on false.
    mulAdd(out, base, digitValue(c));
    any = true;
  }
  return any || allowNoDigit;
}

// Sexagesimal parts after the first: ":" then one or two digits, the first of two at most 5.
bool base60Tail(std::string_view tail, std::vector<int>& parts) {
  while (!tail.empty()) {
    if (tail[0] != ':') return false;
    tail.remove_prefix(1);
    // At most two digits are taken per part. In "1:300" the third digit is left over and fails the
    // ':' test of the next round.
    std::size_t n = 0;
    while (n < tail.size() && n < 2 && std::isdigit(static_cast<unsigned char>(tail[n]))) ++n;
    // Refuses ":" without digits and two-digit parts from 60 up; a single digit may be anything
    // from 0 to 9.
    if (n == 0 || (n == 2 && tail[0] > '5')) return false;
    parts.push_back(n == 1 ? tail[0] - '0' : (tail[0] - '0') * 10 + (tail[1] - '0'));
    tail.remove_prefix(n);
  }
  return !parts.empty();
}

// Recognises the YAML 1.1 integer forms and returns their value as decimal text: "0b101" gives 5,
// "0x1F" gives 31, "010" is octal and gives 8, "1:30" is base 60 and gives 90. nullopt means that
// the text is no integer, and the caller goes on to try other types.
std::optional<std::string> integerText(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  BigDecimal n;
  if (s.size() > 2 && s[0] == '0' && s[1] == 'b') {
    if (!digitsOf(s.substr(2), 2, n)) return std::nullopt;
  } else if (s.size() > 2 && s[0] == '0' && s[1] == 'x') {
    if (!digitsOf(s.substr(2), 16, n)) return std::nullopt;
  } else if (s[0] == '0') {
    // The leading 0 is itself a digit, so "0" and "0_" are zero even though no digit follows. "09"
    // fails as octal, fits no other form and ends as text.
    if (!digitsOf(s.substr(1), 8, n,
                  s.size() == 1 || s.substr(1).find_first_not_of('_') == std::string_view::npos)) {
      return std::nullopt;
    }
  } else if (s[0] >= '1' && s[0] <= '9') {
    std::size_t colon = s.find(':');
    if (!digitsOf(s.substr(0, colon), 10, n)) return std::nullopt;
    if (colon != std::string_view::npos) {
      std::vector<int> parts;
      if (!base60Tail(s.substr(colon), parts)) return std::nullopt;
      // "1:30:15" starts from 1, becomes 1 * 60 + 30 = 90 and then 90 * 60 + 15 = 5415.
      for (int p : parts) mulAdd(n, 60, p);
    }
  } else {
    return std::nullopt;
  }
  return decimalText(n, negative);
}

// Drops the underscores and fills in a missing digit on either side of the point before the
// conversion, which must consume the whole text.
std::optional<double> parseDecimal(std::string_view s) {
  std::string clean;
  for (char c : s) {
    if (c != '_') clean += c;
  }
  // The trailing zero has to be added before the leading one: a lone "." becomes ".0" and then
  // "0.0". floatValue passes such a "." for the fraction of "1:30.".
  if (!clean.empty() && clean.back() == '.') clean += '0';
  if (!clean.empty() && clean[0] == '.') clean.insert(clean.begin(), '0');
  double v = 0;
  auto [end, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), v);
  // from_chars leaves `v` unmodified when the number is out of range, so another call has to
  // supply the value.
  if (ec == std::errc::result_out_of_range) {
    v = std::strtod(clean.c_str(), nullptr);  // gives the infinity or zero the text stands for
  } else if (ec != std::errc() || end != clean.data() + clean.size()) {
    return std::nullopt;
  }
  return v;
}

// [0-9][0-9_]* "." [0-9_]* ([eE][-+][0-9]+)?  or  "." [0-9][0-9_]* (...)?
bool isDecimalFloat(std::string_view s) {
  std::size_t i = 0;
  // Moves `i` over digits and underscores. With the flag set, the run must be non-empty and start
  // with a digit, so an underscore cannot come first.
  auto run = [&](bool firstMustBeDigit) {
    std::size_t start = i;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
    return !firstMustBeDigit ||
           (i > start && std::isdigit(static_cast<unsigned char>(s[start])) != 0);
  };
  bool intPart = i < s.size() && s[i] != '.';
  if (intPart && !run(true)) return false;
  // The point is compulsory, so "1e5" is not a float here and stays text.
  if (i >= s.size() || s[i] != '.') return false;
  ++i;
  // Digits after the point are needed only when none came before it: "1." and ".5" pass, "." does
  // not.
  if (!run(!intPart)) return false;
  if (i == s.size()) return true;
  if (s[i] != 'e' && s[i] != 'E') return false;
  ++i;
  // The exponent must carry a sign: "1.0e+5" is a float, "1.0e5" is not.
  if (i >= s.size() || (s[i] != '-' && s[i] != '+')) return false;
  ++i;
  std::size_t start = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  return i > start && i == s.size();
}

// Tries infinity, not-a-number, the decimal form and last the base 60 form. The sign is taken off
// first and put back at the end, so the checks between see only the magnitude.
std::optional<double> floatValue(std::string_view s) {
  bool negative = false;
  std::string_view body = s;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    return negative ? -INFINITY : INFINITY;
  }
  // Compares the whole text rather than `body`, so a signed ".nan" is not matched.
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return NAN;
  std::optional<double> v;
  if (isDecimalFloat(body)) {
    v = parseDecimal(body);
  } else if (std::size_t colon = body.find(':');
             colon != std::string_view::npos && colon > 0 &&
             std::isdigit(static_cast<unsigned char>(body[0]))) {
    // Base 60 with a fraction: 1:30.5 is 90.5.
    std::size_t dot = body.find('.', colon);
    // Without a point this is no float; whole base 60 numbers are integerText's business.
    if (dot == std::string_view::npos) return std::nullopt;
    BigDecimal head;
    std::vector<int> parts;
    if (!digitsOf(body.substr(0, colon), 10, head) ||
        !base60Tail(body.substr(colon, dot - colon), parts)) {
      return std::nullopt;
    }
    // The fraction keeps its point, so for "1:30.5" it is ".5", read as 0.5. The whole part starts
    // at 1 and becomes 1 * 60 + 30 = 90, and the sum is 90.5.
    auto fraction = parseDecimal(body.substr(dot));
    auto whole = parseDecimal(decimalText(head, false));
    if (!fraction || !whole) return std::nullopt;
    double total = *whole;
    for (int p : parts) total = total * 60 + p;
    v = total + *fraction;
  }
  if (!v) return std::nullopt;
  return negative ? -*v : *v;
}

bool oneOf(std::string_view s, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), s) != words.end();
}

}  // namespace

YamlError::YamlError(const std::string& message, YamlMark mark)
    : std::runtime_error(message), mark_(mark) {}

void YamlExpansionBudget::spend(std::size_t units, YamlMark mark) {
  // Comparing before subtracting matters because the counter is unsigned and would wrap round.
  // Setting it to zero makes later non-zero charges to the same budget fail as well.
  if (units > left_) {
    left_ = 0;
    throw YamlError(fmt::format("YAML aliases and merge keys at {} expand the text beyond {} bytes",
                                at(mark), limit_),
                    mark);
  }
  left_ -= units;
}

// Takes the first type that fits: null, boolean, integer, float, then text. The word lists are
// exact, so "tRue" is text. The result is in normal form: "yes" becomes "true", "0x1F" becomes
// "31" and "1.50" becomes "1.5". An empty scalar is null.
YamlScalar resolvePlainScalar(std::string_view s) {
  if (oneOf(s, {"", "~", "null", "Null", "NULL"})) return {YamlType::Null, ""};
  if (oneOf(s, {"yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"})) {
    return {YamlType::Boolean, "true"};
  }
  if (oneOf(s, {"no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"})) {
    return {YamlType::Boolean, "false"};
  }
  if (auto digits = integerText(s)) return {YamlType::Integer, *digits};
  if (auto v = floatValue(s)) return {YamlType::Float, doubleText(*v)};
  return {YamlType::Text, std::string(s)};
}

/// Turns libyaml's events into node trees, one document at a time. Used by one call of
/// `composeYaml` on its caller's thread.
class YamlComposer {
 public:
  // The parser reads `text` in place and the budget is held by reference, so both must outlive the
  // composer.
  YamlComposer(std::string_view text, YamlExpansionBudget& budget) : budget_(budget) {
    // An empty string_view may hold a null pointer, which libyaml's input function does not
    // accept; a static empty string takes its place.
    static const unsigned char kEmpty[] = "";
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(
        &parser_, text.empty() ? kEmpty : reinterpret_cast<const unsigned char*>(text.data()),
        text.size());
  }
  ~YamlComposer() { yaml_parser_delete(&parser_); }
  YamlComposer(const YamlComposer&) = delete;
  YamlComposer& operator=(const YamlComposer&) = delete;

  // Walks the event stream: one stream start, then for each document a start, its root node and an
  // end, and finally the stream end. `event` is reused throughout, and each next() frees what it
  // held.
  std::vector<YamlDocument> composeAll() {
    std::vector<YamlDocument> documents;
    Event event;
    next(event);  // stream start
    for (;;) {
      next(event);
      if (event.e.type == YAML_STREAM_END_EVENT) break;
      // A document start.
      YamlMark mark = markOf(event.e.start_mark);
      // An anchor is visible only within its own document. Nodes already composed live on through
      // the trees that point to them.
      anchors_.clear();
      next(event);
      YamlNodePtr root = composeNode(event, 0);
      next(event);  // document end
      // A document that is empty or just null gets a null root pointer, so users of the result
      // must test `root` before reading it.
      documents.push_back({root->isNull() ? nullptr : std::move(root), mark});
    }
    return documents;
  }

 private:
  // Owns the memory of one libyaml event. `live` tells whether there is anything to free, and the
  // destructor also frees it when a YamlError unwinds the recursion.
  struct Event {
    yaml_event_t e{};
    bool live = false;
    ~Event() { reset(); }
    void reset() {
      if (live) yaml_event_delete(&e);
      live = false;
    }
  };

  void next(Event& event) {
    // The old event must be freed first, since the parser overwrites the structure. `live` is set
    // again only after a successful parse, so a failed one leaves nothing to delete.
    event.reset();
    if (!yaml_parser_parse(&parser_, &event.e)) throw syntaxError();
    event.live = true;
  }

  YamlError syntaxError() const {
    std::string problem = parser_.problem ? parser_.problem : "unreadable text";
    // Reader errors, such as bad encoding, come from before the scanner has a line and column, so
    // they are reported by byte offset with a default mark.
    if (parser_.error == YAML_READER_ERROR) {
      return YamlError(
          fmt::format("YAML text unreadable at byte {}: {}", parser_.problem_offset, problem), {});
    }
    YamlMark mark = markOf(parser_.problem_mark);
    std::string message = fmt::format("YAML syntax error at {}: {}", at(mark), problem);
    if (parser_.context) {
      message += fmt::format(" ({} at {})", parser_.context, at(markOf(parser_.context_mark)));
    }
    return YamlError(message, mark);
  }

  // libyaml leaves absent tags and anchors as null pointers; here they read as empty strings.
  static std::string text(const yaml_char_t* s) {
    return s ? reinterpret_cast<const char*>(s) : "";
  }

  // Checks the tag and then drops it: a collection tagged !!omap or !!set yields the same kind of
  // node as an untagged one.
  static void checkCollectionTag(const yaml_char_t* rawTag, YamlMark mark) {
    std::string tag = text(rawTag);
    if (tag.empty() || tag == "!") return;
    static const std::set<std::string> kKnown = {"map", "omap", "pairs", "set", "seq"};
    if (tag.rfind(kTagPrefix, 0) == 0 && kKnown.count(tag.substr(kTagPrefix.size()))) return;
    throw YamlError(fmt::format("Unsupported YAML tag '{}' at {}", tag, at(mark)), mark);
  }

  static YamlScalar typedScalar(const yaml_event_t& e, const std::string& value, YamlMark mark) {
    std::string tag = text(e.data.scalar.tag);
    // Without a tag, only plain style is typed: 1 is an integer, while "1" in quotes is text.
    if (tag.empty()) {
      return e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE ? resolvePlainScalar(value)
                                                            : YamlScalar{YamlType::Text, value};
    }
    std::string name = tag.rfind(kTagPrefix, 0) == 0 ? tag.substr(kTagPrefix.size()) : tag;
    // Timestamps and binary data are accepted but not converted; their text is kept as written.
    if (tag == "!" || name == "str" || name == "timestamp" || name == "binary") {
      return {YamlType::Text, value};
    }
    // An explicit tag has the value resolved whatever its quoting, so !!int "0x10" gives 16, while
    // !!int abc is refused by `expect`.
    YamlScalar plain = resolvePlainScalar(value);
    auto expect = [&](YamlType type) {
      if (plain.type != type) {
        throw YamlError(
            fmt::format("YAML value '{}' at {} is not of its tag '{}'", value, at(mark), tag),
            mark);
      }
      return plain;
    };
    if (name == "null") return expect(YamlType::Null);
    if (name == "bool") return expect(YamlType::Boolean);
    if (name == "int") return expect(YamlType::Integer);
    if (name == "float") {
      if (plain.type == YamlType::Integer) {
        // `plain.text` was written by decimalText and holds only digits and perhaps a minus, so
        // parseDecimal yields a value and the dereference holds. !!float 3 becomes "3.0".
        return {YamlType::Float, doubleText(*parseDecimal(plain.text))};
      }
      return expect(YamlType::Float);
    }
    throw YamlError(fmt::format("Unsupported YAML tag '{}' at {}", tag, at(mark)), mark);
  }

  void remember(const yaml_char_t* anchor, const YamlNodePtr& node) {
    // An anchor name used again replaces the earlier node, so an alias refers to the latest one
    // before it.
    if (anchor) anchors_[text(anchor)] = node;
  }

  // `event` holds the node's first event; on return it holds the node's last one.
  YamlNodePtr composeNode(Event& event, std::size_t depth) {
    // `e` refers to the caller's event, which next() overwrites. Mark, tag and anchor must
    // therefore be read or copied before the children are composed.
    const yaml_event_t& e = event.e;
    YamlMark mark = markOf(e.start_mark);
    switch (e.type) {
      case YAML_ALIAS_EVENT: {
        auto it = anchors_.find(text(e.data.alias.anchor));
        if (it == anchors_.end()) {
          throw YamlError(
              fmt::format("Unknown YAML alias '*{}' at {}", text(e.data.alias.anchor), at(mark)),
              mark);
        }
        // The alias yields the anchored node itself, not a copy, so its mark points to where the
        // anchor was written.
        return it->second;
      }
      case YAML_SCALAR_EVENT: {
        auto node = std::make_shared<YamlNode>(YamlNode::Kind::Scalar, mark);
        // The explicit length keeps any NUL characters that an escape put into the scalar.
        node->raw_.assign(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
        node->scalar_ = typedScalar(e, node->raw_, mark);
        remember(e.data.scalar.anchor, node);
        return node;
      }
      case YAML_SEQUENCE_START_EVENT: {
        checkDepth(depth, mark);
        checkCollectionTag(e.data.sequence_start.tag, mark);
        std::string anchor = text(e.data.sequence_start.anchor);
        auto node = std::make_shared<YamlNode>(YamlNode::Kind::Sequence, mark);
        // composeNode returns with `event` on the child's last event, so a single next() reaches
        // the following item or the end of the sequence.
        for (next(event); event.e.type != YAML_SEQUENCE_END_EVENT; next(event)) {
          node->items_.push_back(composeNode(event, depth + 1));
        }
        // Registered only once complete, so an alias inside its own anchor is refused
        // instead of making a cycle.
        if (!anchor.empty()) anchors_[anchor] = node;
        return node;
      }
      case YAML_MAPPING_START_EVENT: {
        checkDepth(depth, mark);
        checkCollectionTag(e.data.mapping_start.tag, mark);
        std::string anchor = text(e.data.mapping_start.anchor);
        auto node = composeMapping(event, depth, mark);
        if (!anchor.empty()) anchors_[anchor] = node;
        return node;
      }
      default:
        throw YamlError(fmt::format("Unexpected YAML event at {}", at(mark)), mark);
    }
  }

  // Only collections are checked, as only they recurse. The root has depth 0, so exactly
  // kMaxYamlDepth levels may nest before the next one is refused.
  static void checkDepth(std::size_t depth, YamlMark mark) {
    if (depth >= kMaxYamlDepth) {
      throw YamlError(
          fmt::format("YAML nesting deeper than {} levels at {}", kMaxYamlDepth, at(mark)), mark);
    }
  }

  // The identity under which two keys of one mapping count as the same key: equal resolved
  // scalars (so 1 and 0x1 are the same key, 1 and "1" are not). Other keys are never equal.
  static std::string keyIdentity(const YamlNode& key) {
    if (!key.isScalar()) return fmt::format("node@{}", static_cast<const void*>(&key));
    return fmt::format("{}:{}", static_cast<int>(key.scalar().type), key.scalar().text);
  }

  static bool isMergeKey(const yaml_event_t& e) {
    if (e.type != YAML_SCALAR_EVENT) return false;
    std::string tag = text(e.data.scalar.tag);
    std::string_view value(reinterpret_cast<const char*>(e.data.scalar.value),
                           e.data.scalar.length);
    if (tag == std::string(kTagPrefix) + "merge") return true;
    // A quoted "<<" is an ordinary text key.
    return tag.empty() && e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE && value == "<<";
  }

  // Works in two stages: it first reads all entries, refusing duplicate keys, and then builds the
  // node, expanding the merge keys. The second stage needs the complete set of written keys,
  // because a written entry wins over a merged one even when the merge key stands first.
  YamlNodePtr composeMapping(Event& event, std::size_t depth, YamlMark mark) {
    struct Item {
      YamlNodePtr key, value;           // written entry
      std::vector<YamlNodePtr> merged;  // or the mappings of a merge key
    };
    std::vector<Item> items;
    std::map<std::string, YamlMark> written;
    for (next(event); event.e.type != YAML_MAPPING_END_EVENT; next(event)) {
      // This must be asked before composeNode, which advances `event` when the key is a
      // collection.
      bool merge = isMergeKey(event.e);
      YamlNodePtr key = composeNode(event, depth + 1);
      // The bare "<<" cannot clash with the result of keyIdentity, which contains a type number or
      // "node@" in front. A second merge key in the same mapping thus counts as a duplicate.
      std::string identity = merge ? "<<" : keyIdentity(*key);
      if (auto [it, fresh] = written.emplace(identity, key->mark()); !fresh) {
        throw YamlError(fmt::format("Duplicate YAML key '{}' at {} (first at {})", key->raw(),
                                    at(key->mark()), at(it->second)),
                        key->mark());
      }
      next(event);
      YamlNodePtr value = composeNode(event, depth + 1);
      if (!merge) {
        items.push_back({std::move(key), std::move(value), {}});
        continue;
      }
      Item item;
      // One mapping or a sequence of mappings is accepted; an empty sequence passes and merges
      // nothing.
      if (value->isMapping()) {
        item.merged.push_back(value);
      } else if (value->isSequence() &&
                 std::all_of(value->items().begin(), value->items().end(),
                             [](const YamlNodePtr& n) { return n->isMapping(); })) {
        item.merged = value->items();
      } else {
        throw YamlError(fmt::format("YAML merge key at {} needs a mapping or a sequence of "
                                    "mappings",
                                    at(key->mark())),
                        key->mark());
      }
      items.push_back(std::move(item));
    }
    auto node = std::make_shared<YamlNode>(YamlNode::Kind::Mapping, mark);
    // The written keys matter only to merged entries; most mappings merge nothing.
    bool merges = std::any_of(items.begin(), items.end(), [](const Item& i) { return !i.key; });
    std::set<std::string> taken;
    // The identities are collected before the loop below moves the keys out of `items`.
    for (const auto& item : items) {
      if (item.key && merges) taken.insert(keyIdentity(*item.key));
    }
    // Entries keep the order of the text, with merged ones placed where their merge key stood.
    for (auto& item : items) {
      if (item.key) {
        node->entries_.emplace_back(std::move(item.key), std::move(item.value));
        continue;
      }
      for (const auto& source : item.merged) {
        // Charged before copying and for every entry of the source, even those skipped as taken:
        // ten entries cost 640 units. A source has its own merges already expanded, so chained
        // merges are charged at their full size.
        budget_.spend(source->entries().size() * kMergedEntryCost, source->mark());
        for (const auto& [k, v] : source->entries()) {
          // insert fails for a key already present, so written keys win, and among several sources
          // the first one to name a key wins. Keys and values are shared with the source, not
          // copied.
          if (taken.insert(keyIdentity(*k)).second) node->entries_.emplace_back(k, v);
        }
      }
    }
    return node;
  }

  // A merged entry: a pair of node references and the key's identity.
  static constexpr std::size_t kMergedEntryCost = 64;

  yaml_parser_t parser_;
  // Belongs to the caller; what earlier documents or calls have spent from it is gone for this
  // one.
  YamlExpansionBudget& budget_;
  std::map<std::string, YamlNodePtr> anchors_;  // of the current document
};

std::vector<YamlDocument> composeYaml(std::string_view text, YamlExpansionBudget& budget) {
  YamlComposer composer(text, budget);
  return composer.composeAll();
}

// Starts a fresh budget for this call, shared by all documents in the text.
std::vector<YamlDocument> composeYaml(std::string_view text) {
  YamlExpansionBudget budget;
  return composeYaml(text, budget);
}

}  // namespace sondex::client::util
