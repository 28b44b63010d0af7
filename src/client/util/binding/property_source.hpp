#pragma once

// Key sources for binding settings onto typed objects: key paths such as
// "config.requests[0].url", relaxed names (letter case, dashes and underscores ignored), flat
// sources (a YAML document, a properties file, command-line arguments, environment variables)
// in precedence order, and "${name}" / "${name:fallback}" placeholders resolved against them.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/util/platform/environment.hpp"

namespace sondex::client::util {

/// One step of a key path: a name ("period") or a list index ("[0]").
struct KeyStep {
  std::string name;  // as written; empty for an index
  std::optional<std::size_t> index;

  bool isIndex() const { return index.has_value(); }
};

/// A path of names and indexes. Names keep their spelling; comparisons are relaxed.
class KeyPath {
 public:
  KeyPath() = default;

  /// Reads "a.b[0].c". A bracketed part that is not a number is one name ("[x.y]" names x.y).
  static KeyPath parse(std::string_view text);

  KeyPath child(std::string_view name) const;
  KeyPath at(std::size_t index) const;
  KeyPath append(const KeyPath& rest) const;
  /// The steps from `from` on.
  KeyPath tail(std::size_t from) const;

  const std::vector<KeyStep>& steps() const { return steps_; }
  std::size_t size() const { return steps_.size(); }
  bool empty() const { return steps_.empty(); }

  /// "config.requests[0].url", names as written.
  std::string text() const;
  /// Whether the first steps equal `prefix`, names compared relaxed.
  bool startsWith(const KeyPath& prefix) const;

 private:
  std::vector<KeyStep> steps_;
};

/// A name in lower case with dashes and underscores dropped: ipInfo, ip-info, ip_info and
/// IPINFO all give "ipinfo".
std::string relaxedName(std::string_view name);

/// What a source knew of a value's type; binding converts from it.
enum class ValueType { Text, Integer, Float, Boolean };

/// One value of a source. `text` is the canonical text (YAML 1.1: "true", "7", "1.5"); an
/// empty text is the empty value (a key with nothing after it, a null, an empty sequence).
struct PropertyValue {
  std::string text;
  ValueType type = ValueType::Text;
  std::string origin;  // for messages: "config (document #1), line 2, column 9"
};

/// Texts with their places in a list, sorted, so that a text and the texts that begin with a
/// prefix are found without looking at every text. Immutable once built, so one can be read
/// from any thread.
class TextIndex {
 public:
  TextIndex() = default;
  /// Indexes `texts`; each text's place is its position there.
  explicit TextIndex(std::vector<std::string> texts);

  /// The places holding exactly `text`, in increasing order.
  std::vector<std::size_t> places(std::string_view text) const;
  /// The first place holding exactly `text`.
  std::optional<std::size_t> first(std::string_view text) const;
  /// Whether some text begins with `prefix`.
  bool hasPrefix(std::string_view prefix) const;
  /// Adds the places of the texts that begin with `prefix` and are longer than it, in no
  /// particular order.
  void addLonger(std::string_view prefix, std::vector<std::size_t>& places) const;

 private:
  using Entry = std::pair<std::string, std::size_t>;
  std::vector<Entry>::const_iterator lowerBound(std::string_view text) const;

  std::vector<Entry> texts_;  // sorted; equal texts by place
};

/// A flat source of keyed values. Implementations are immutable once built, so one can be read
/// from any thread.
class PropertySource {
 public:
  virtual ~PropertySource() = default;

  virtual const std::string& name() const = 0;
  /// The value held at exactly `path`, names compared relaxed; the first when several match.
  virtual const PropertyValue* find(const KeyPath& path) const = 0;
  /// Every value held strictly below `path`, in source order, each with the rest of its path
  /// after `path` as written.
  virtual std::vector<std::pair<KeyPath, const PropertyValue*>> descendants(
      const KeyPath& path) const = 0;
  /// The value that a placeholder `${name}` stands for, as this kind of source spells names.
  virtual const PropertyValue* findPlaceholder(std::string_view name) const = 0;
  /// Whether a value is held below `path` whose next step is an index: an element of a list.
  virtual bool holdsElements(const KeyPath& path) const;
};

/// A source built from flattened keys ("a.b[0].c") in source order: a YAML document, a
/// properties file, command-line arguments. Placeholders look keys up exactly as written.
class MapPropertySource final : public PropertySource {
 public:
  MapPropertySource(std::string name, std::vector<std::pair<std::string, PropertyValue>> entries);

  const std::string& name() const override { return name_; }
  const PropertyValue* find(const KeyPath& path) const override;
  std::vector<std::pair<KeyPath, const PropertyValue*>> descendants(
      const KeyPath& path) const override;
  const PropertyValue* findPlaceholder(std::string_view name) const override;
  bool holdsElements(const KeyPath& path) const override;

  /// The entries as given, for tests and diagnostics.
  const std::vector<std::pair<std::string, PropertyValue>>& entries() const { return entries_; }

 private:
  std::string name_;
  std::vector<std::pair<std::string, PropertyValue>> entries_;
  std::vector<KeyPath> paths_;  // parallel to entries_
  // The paths in a form whose prefixes are those of the paths, names relaxed: without it every
  // lookup would compare every key, and a binding would take time quadratic in the keys.
  TextIndex relaxed_;
};

/// Environment variables as a source. A variable stands for a key path written in upper case
/// with "_" between the steps, each name with its dashes dropped or written as "_" (camelCase
/// names also as their dashed form), indexes as plain numbers: CONFIG_PERIOD is config.period,
/// CONFIG_IPINFO_CACHEFALLBACK and CONFIG_IP_INFO_CACHE_FALLBACK are config.ipInfo.cacheFallback,
/// CONFIG_REQUESTS_0_URL is config.requests[0].url. Names compare without regard to case, as
/// Windows treats them. A placeholder name is looked up as written, with "." and "-" read as
/// "_", in any case.
class EnvironmentPropertySource final : public PropertySource {
 public:
  explicit EnvironmentPropertySource(EnvironmentMap variables,
                                     std::string name = "systemEnvironment");

  const std::string& name() const override { return name_; }
  const PropertyValue* find(const KeyPath& path) const override;
  std::vector<std::pair<KeyPath, const PropertyValue*>> descendants(
      const KeyPath& path) const override;
  const PropertyValue* findPlaceholder(std::string_view name) const override;

 private:
  std::string name_;
  std::vector<std::pair<std::string, PropertyValue>> variables_;
  TextIndex folded_;  // the names in lower case, so that spellings of a path are looked up
};

/// A placeholder that cannot be resolved: one that refers to itself through others.
class PlaceholderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The text that placeholders of one binding may bring in, in all: values that name each other
/// twice over ("${b}${b}", b "${c}${c}", ...) double at every step.
inline constexpr std::size_t kMaxPlaceholderExpansion = std::size_t{32} << 20;
/// How deep placeholders may stand for values that hold placeholders, so that a chain of
/// thousands of keys cannot exhaust the stack.
inline constexpr std::size_t kMaxPlaceholderDepth = 64;

/// The sources of one binding, highest precedence first. Not thread-safe while being filled;
/// read-only afterwards, but for the placeholder budget, which is atomic.
class PropertySources {
 public:
  explicit PropertySources(std::size_t placeholderBudget = kMaxPlaceholderExpansion)
      : placeholderBudget_(placeholderBudget) {}

  void addFirst(std::shared_ptr<const PropertySource> source);
  void addLast(std::shared_ptr<const PropertySource> source);
  const std::vector<std::shared_ptr<const PropertySource>>& list() const { return sources_; }

  /// Replaces "${name}" and "${name:fallback}" by the value of the first source that holds
  /// `name` (nested placeholders in names, values and fallbacks are resolved too). One that
  /// finds nothing and has no fallback stays as written; "\${" gives a literal "${". Throws
  /// `PlaceholderError` for a circular reference, for placeholders nested deeper than
  /// `kMaxPlaceholderDepth`, and once the values brought in by all resolutions of these sources
  /// pass the budget given at construction.
  std::string resolvePlaceholders(std::string_view text) const;

 private:
  std::string resolve(std::string_view text, std::vector<std::string>& visiting,
                      std::size_t depth) const;
  void spend(std::size_t size) const;

  std::vector<std::shared_ptr<const PropertySource>> sources_;
  mutable std::atomic<std::size_t> placeholderBudget_;
};

}  // namespace sondex::client::util
