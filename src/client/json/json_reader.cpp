// A small recursive-descent JSON reader whose widenings of the grammar are switched by
// JsonReadOptions. Strings are decoded to UTF-8 (\u escapes, surrogate pairs joined);
// numbers keep their literal text. Nesting is bounded so hostile input cannot exhaust the stack.
#include <fmt/format.h>

#include <optional>

#include "client/json/json_value.hpp"
#include "client/util/utf8.hpp"

namespace sondex::client::json {
namespace {

// The outermost value is read at depth 0 and each enclosing array or object adds one, so depth 512
// is still read and 513 fails. Raising this deepens the recursion of readValue, readObject and
// readArray by the same amount.
constexpr int kMaxDepth = 512;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Decides where an unquoted word may begin and whether a keyword or number has really ended. It is
// narrower than what readBare accepts further on, where blanks, quotes and colons may occur inside
// a word.
bool isBareChar(char c) {
  return !isSpace(c) && c != ',' && c != ':' && c != '[' && c != ']' && c != '{' && c != '}' &&
         c != '"' && c != '\'';
}

class Reader {
 public:
  Reader(std::string_view text, const JsonReadOptions& options) : s_(text), o_(options) {}

  JsonValue readDocument() {
    skipSpace();
    if (pos_ >= s_.size()) fail("no content to read");
    // Text that starts like a structure must be one; anything else may be plain text.
    char first = s_[pos_];
    // A closing bracket or a colon counts as structural too, so broken JSON such as "]x" is
    // reported as an error instead of turning into a string.
    bool structural = first == '{' || first == '[' || first == ':' || first == ']' || first == '}';
    if (o_.plainTextValue && !structural) {
      std::size_t start = pos_;
      try {
        JsonValue v = readValue(0);
        finish();
        return v;
      } catch (const JsonParseError&) {
        // The failed attempt may have stopped anywhere, so the text is taken again from its first
        // non-blank character. With plainTextValue, an unterminated "\"abc" becomes a
        // four-character string that includes the quote.
        pos_ = start;
        JsonValue v;
        v.kind = JsonValue::Kind::kString;
        v.text = std::string(s_.substr(start));
        while (!v.text.empty() && isSpace(v.text.back())) v.text.pop_back();
        return v;
      }
    }
    JsonValue v = readValue(0);
    finish();
    return v;
  }

 private:
  void finish() {
    skipSpace();
    if (!o_.trailingText && pos_ < s_.size()) fail("unexpected text after the value");
  }

  [[noreturn]] void fail(std::string_view what) const {
    throw JsonParseError(fmt::format("Invalid JSON at offset {}: {}", pos_, what));
  }

  void skipSpace() {
    while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
  }

  // At the end of the text this gives a NUL, which matches no expected token, so callers reach
  // their own failure branch without a bounds check.
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }

  JsonValue readValue(int depth) {
    if (depth > kMaxDepth) fail("nesting too deep");
    skipSpace();
    if (pos_ >= s_.size()) fail("unexpected end of text");
    char c = s_[pos_];
    JsonValue v;
    if (c == '{') return readObject(depth);
    if (c == '[') return readArray(depth);
    if (c == '"' || (c == '\'' && o_.singleQuotes)) {
      v.kind = JsonValue::Kind::kString;
      v.text = readString();
      return v;
    }
    // Falls through when readNumber gives nothing, which happens only with unquotedStrings; the
    // same characters are then read as a bare word further down.
    if (c == '-' || isDigit(c) || (o_.specialNumbers && (c == '+' || c == '.'))) {
      if (auto number = readNumber()) {
        v.kind = JsonValue::Kind::kNumber;
        v.text = std::move(*number);
        return v;
      }
    }
    if (matchWord("true") || matchWord("false")) {
      v.kind = JsonValue::Kind::kBool;
      // c was taken before matchWord moved the position, so it still holds the word's first
      // letter.
      v.text = c == 't' ? "true" : "false";
      return v;
    }
    // A default-constructed value already has kind kNull and no text.
    if (matchWord("null")) return v;
    if (o_.specialNumbers && (matchWord("NaN") || matchWord("Infinity"))) {
      v.kind = JsonValue::Kind::kNumber;
      v.text = c == 'N' ? "NaN" : "Infinity";
      return v;
    }
    if (o_.unquotedStrings && isBareChar(c)) {
      v.kind = JsonValue::Kind::kString;
      v.text = readBare(',');
      return v;
    }
    fail(fmt::format("unexpected character '{}'", c));
  }

  // Moves the position only on a match. With unquotedStrings the word must also end there, so
  // "nullable" stays one bare word instead of being read as null followed by "able".
  bool matchWord(std::string_view word) {
    if (s_.substr(pos_).starts_with(word)) {
      std::size_t end = pos_ + word.size();
      if (end < s_.size() && o_.unquotedStrings && isBareChar(s_[end])) return false;
      pos_ = end;
      return true;
    }
    return false;
  }

  // A bare word runs to the next delimiter; inner blanks belong to it, trailing ones do not.
  std::string readBare(char stop) {
    std::size_t start = pos_;
    // Values pass ',' as the stop and names pass ':'. A bare value may therefore contain colons,
    // as in a:b, while a bare name ends at the first one.
    while (pos_ < s_.size() && s_[pos_] != stop && s_[pos_] != ',' && s_[pos_] != '}' &&
           s_[pos_] != ']' && s_[pos_] != '[' && s_[pos_] != '{') {
      ++pos_;
    }
    std::size_t end = pos_;
    while (end > start && isSpace(s_[end - 1])) --end;
    return std::string(s_.substr(start, end - start));
  }

  // Returns nullopt (position unchanged) when a widened reader should try a bare word instead.
  std::optional<std::string> readNumber() {
    std::size_t start = pos_;
    // Every malformed number leaves through here: it either rewinds for the bare-word attempt or
    // throws, so a partly consumed number never stays behind.
    auto bail = [&]() -> std::optional<std::string> {
      if (o_.unquotedStrings) {
        pos_ = start;
        return std::nullopt;
      }
      fail("malformed number");
    };
    if (peek() == '-' || (o_.specialNumbers && peek() == '+')) ++pos_;
    // The sign is already passed, but the text is cut from start, so "-Infinity" keeps it.
    if (o_.specialNumbers && matchWord("Infinity"))
      return std::string(s_.substr(start, pos_ - start));
    std::size_t intStart = pos_;
    while (isDigit(peek())) ++pos_;
    std::size_t intDigits = pos_ - intStart;
    if (intDigits == 0 && !(o_.specialNumbers && peek() == '.')) return bail();
    // "007" has three integer digits and is turned back unless leadingZeros is set; "0" and "0.5"
    // have just one and pass.
    if (intDigits > 1 && s_[intStart] == '0' && !o_.leadingZeros) return bail();
    if (peek() == '.') {
      ++pos_;
      std::size_t fracStart = pos_;
      while (isDigit(peek())) ++pos_;
      // "5." passes only with specialNumbers, and a lone "." never does because it has no integer
      // digits either.
      if (pos_ == fracStart && !(o_.specialNumbers && intDigits > 0)) return bail();
      if (intDigits == 0 && pos_ == fracStart) return bail();
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      std::size_t expStart = pos_;
      while (isDigit(peek())) ++pos_;
      if (pos_ == expStart) return bail();
    }
    if (o_.unquotedStrings && pos_ < s_.size() && isBareChar(s_[pos_]) && s_[pos_] != '.' &&
        !isDigit(s_[pos_])) {
      return bail();  // "12abc" is a word, not a number
    }
    return std::string(s_.substr(start, pos_ - start));
  }

  unsigned readHex4() {
    if (pos_ + 4 > s_.size()) fail("short unicode escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      v <<= 4;
      if (isDigit(c)) {
        v |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        fail("bad unicode escape");
      }
    }
    return v;
  }

  std::string readString() {
    char quote = s_[pos_++];
    std::string out;
    while (true) {
      if (pos_ >= s_.size()) fail("unterminated string");
      char c = s_[pos_++];
      if (c == quote) return out;
      if (static_cast<unsigned char>(c) < 0x20 && !o_.rawControlChars) {
        fail("unescaped control character in string");
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) fail("unterminated escape");
      char e = s_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp = readHex4();
          if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(pos_).starts_with("\\u")) {
            std::size_t save = pos_;
            pos_ += 2;
            unsigned low = readHex4();
            if (low >= 0xDC00 && low < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = save;
            }
          }
          util::appendUtf8(out, cp);
          break;
        }
        default:
          if ((e == '\'' && o_.singleQuotes) || o_.anyEscape) {
            out += e;
          } else {
            fail(fmt::format("unrecognized escape '\\{}'", e));
          }
      }
    }
  }

  std::string readName() {
    skipSpace();
    char c = peek();
    if (c == '"' || (c == '\'' && o_.singleQuotes)) return readString();
    if (o_.unquotedNames && isBareChar(c)) return readBare(':');
    fail("expected a member name");
  }

  JsonValue readObject(int depth) {
    ++pos_;
    JsonValue v;
    v.kind = JsonValue::Kind::kObject;
    skipSpace();
    if (peek() == '}') {
      ++pos_;
      return v;
    }
    while (true) {
      std::string name = readName();
      skipSpace();
      if (peek() != ':') fail("expected ':'");
      ++pos_;
      JsonValue member = readValue(depth + 1);
      v.members.push_back({std::move(name), std::move(member)});
      skipSpace();
      char c = peek();
      ++pos_;
      if (c == '}') return v;
      if (c != ',') fail("expected ',' or '}'");
    }
  }

  // Mirrors readObject. "[1,]" fails even in the widest mode, because after a comma readValue must
  // find a value and ']' cannot start one.
  JsonValue readArray(int depth) {
    ++pos_;
    JsonValue v;
    v.kind = JsonValue::Kind::kArray;
    skipSpace();
    if (peek() == ']') {
      ++pos_;
      return v;
    }
    while (true) {
      v.items.push_back(readValue(depth + 1));
      skipSpace();
      char c = peek();
      ++pos_;
      if (c == ']') return v;
      if (c != ',') fail("expected ',' or ']'");
    }
  }

  std::string_view s_;
  const JsonReadOptions& o_;
  std::size_t pos_ = 0;
};

}  // namespace

const JsonValue* JsonValue::find(std::string_view name) const {
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->name == name) return &it->value;
  }
  return nullptr;
}

JsonValue parseJson(std::string_view text, const JsonReadOptions& options) {
  return Reader(text, options).readDocument();
}

}  // namespace sondex::client::json
