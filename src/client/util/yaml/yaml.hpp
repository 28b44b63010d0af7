#pragma once

// A YAML 1.1 reader on libyaml's event API: the text is composed into one node tree per
// document, with anchors and aliases, merge keys ("<<"), a key repeated within one mapping
// refused, and every plain scalar typed by the YAML 1.1 table of `resolvePlainScalar`.
// Dates and times stay text.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sondex::client::util {

/// A place in the text, both counted from 1.
struct YamlMark {
  std::size_t line = 0;
  std::size_t column = 0;
};

/// A failure to read a YAML text: a syntax error, a repeated key, an unknown alias or tag.
/// The message names the place ("line 3, column 7").
class YamlError : public std::runtime_error {
 public:
  YamlError(const std::string& message, YamlMark mark);
  const YamlMark& mark() const { return mark_; }

 private:
  YamlMark mark_;
};

/// The type a scalar resolves to.
enum class YamlType { Null, Boolean, Integer, Float, Text };

/// A scalar's resolved value: its type and its canonical text ("" for null, "true"/"false",
/// decimal digits for integers, the shortest round-trip text with ".0"/"E" for floats, the
/// content itself for text).
struct YamlScalar {
  YamlType type = YamlType::Text;
  std::string text;
  bool operator==(const YamlScalar&) const = default;
};

class YamlNode;
using YamlNodePtr = std::shared_ptr<const YamlNode>;

/// One node of a composed document. Aliases share the node of their anchor. Immutable once
/// composed, so trees can be read from any thread.
class YamlNode {
 public:
  enum class Kind { Scalar, Sequence, Mapping };

  YamlNode(Kind kind, YamlMark mark) : kind_(kind), mark_(mark) {}

  Kind kind() const { return kind_; }
  const YamlMark& mark() const { return mark_; }
  bool isScalar() const { return kind_ == Kind::Scalar; }
  bool isSequence() const { return kind_ == Kind::Sequence; }
  bool isMapping() const { return kind_ == Kind::Mapping; }

  /// Scalars: the content as written (escapes and folding applied) and its resolved value.
  const std::string& raw() const { return raw_; }
  const YamlScalar& scalar() const { return scalar_; }
  bool isNull() const { return kind_ == Kind::Scalar && scalar_.type == YamlType::Null; }

  /// Sequences: the elements in text order.
  const std::vector<YamlNodePtr>& items() const { return items_; }
  /// Mappings: the entries in text order, merge keys already expanded in their place (an
  /// entry written in the mapping wins over a merged one, an earlier merged mapping over a
  /// later one).
  const std::vector<std::pair<YamlNodePtr, YamlNodePtr>>& entries() const { return entries_; }

 private:
  friend class YamlComposer;

  Kind kind_;
  YamlMark mark_;
  std::string raw_;
  YamlScalar scalar_;
  std::vector<YamlNodePtr> items_;
  std::vector<std::pair<YamlNodePtr, YamlNodePtr>> entries_;
};

/// One document of a text; `root` is null for an empty document ("---" alone, or only
/// comments).
struct YamlDocument {
  YamlNodePtr root;
  YamlMark mark;
};

inline constexpr std::size_t kMaxYamlDepth = 512;

/// The work that aliases and merge keys may add to a text, in bytes of entries made (roughly):
/// a few hundred bytes of text can otherwise nest aliases into billions of keys. No real
/// configuration comes near it: 5,000 requests that each repeat an anchored header map and
/// body check list spend about a tenth of it.
inline constexpr std::size_t kMaxYamlExpansion = std::size_t{32} << 20;

/// What one text may still spend on repeated nodes, shared by composing and flattening all of
/// its documents. Used on one thread.
class YamlExpansionBudget {
 public:
  explicit YamlExpansionBudget(std::size_t limit = kMaxYamlExpansion)
      : left_(limit), limit_(limit) {}

  /// Takes `units` from the budget; throws `YamlError` at `mark` when it runs out.
  void spend(std::size_t units, YamlMark mark);

 private:
  std::size_t left_;
  std::size_t limit_;
};

/// Composes every document of the UTF-8 `text`. Throws `YamlError`. Nesting deeper than
/// `kMaxYamlDepth` levels is refused, so that a hostile text cannot exhaust the stack; merge
/// keys spend `budget` for the entries they copy.
std::vector<YamlDocument> composeYaml(std::string_view text, YamlExpansionBudget& budget);
std::vector<YamlDocument> composeYaml(std::string_view text);

/// The YAML 1.1 implicit typing of a plain (unquoted, untagged) scalar:
///
/// | type    | plain texts                                                                 |
/// |---------|-----------------------------------------------------------------------------|
/// | Null    | "" ~ null Null NULL                                                          |
/// | Boolean | yes Yes YES no No NO true True TRUE false False FALSE on On ON off Off OFF   |
/// | Integer | [-+]?0b[01_]+ (binary), [-+]?0[0-7_]+ (octal, so 007 is 7),                  |
/// |         | [-+]?(0|[1-9][0-9_]*) (decimal), [-+]?0x[0-9a-fA-F_]+ (hexadecimal),         |
/// |         | [-+]?[1-9][0-9_]*(:[0-5]?[0-9])+ (base 60, 1:30 is 90)                       |
/// | Float   | [-+]?[0-9][0-9_]*\.[0-9_]*([eE][-+][0-9]+)? (1.50 is 1.5),                   |
/// |         | [-+]?\.[0-9][0-9_]*([eE][-+][0-9]+)?, [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\.[0-9_]*, |
/// |         | [-+]?\.(inf|Inf|INF), \.(nan|NaN|NAN)                                        |
/// | Text    | everything else: 08, 0o17, 1e3, 1.5e3, y, n, 2024-01-31 stay as written      |
///
/// The merge key "<<" is recognised by the composer, not here.
YamlScalar resolvePlainScalar(std::string_view text);

}  // namespace sondex::client::util
