#pragma once

// Binds the values of `PropertySources` onto typed fields, by these rules:
// - A single value comes from the first source that holds its key; placeholders in text values
//   are resolved against all sources.
// - A list comes whole from the first source that holds its key or any element of it; its
//   elements, and everything inside them, bind from that source only. Elements bind from index
//   0 up to the first that binds nothing; keys of the list left at or beyond that index fail.
//   A single text where a list of texts is expected is split at commas and trimmed.
// - A map takes the entries below its key from every source (a higher source wins per key),
//   keys as written.
// - An object is made only when one of its fields binds; a value written where an object, a map,
//   a number or a boolean is expected fails, as does the empty value there.
// Every failure is a `BindingError` naming the key, the value and where it came from.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "client/util/binding/property_source.hpp"
#include "client/util/ordered.hpp"

namespace sondex::client::util {

/// A value that cannot be bound: `key` is the key path, `value` the offending text.
class BindingError : public std::runtime_error {
 public:
  BindingError(std::string key, std::string value, const std::string& message);
  const std::string& key() const { return key_; }
  const std::string& value() const { return value_; }

 private:
  std::string key_;
  std::string value_;
};

/// A value found for a key; text values have their placeholders resolved.
struct BoundValue {
  KeyPath path;
  PropertyValue value;
};

/// Conversions shared by binders: nullopt when `text` does not convert.
/// The boolean texts: true, false, yes, no, on, off, 1, 0, any case, surrounding blanks ignored.
std::optional<bool> parseBoolean(std::string_view text);
/// A whole number within the 32-bit range, surrounding blanks ignored.
std::optional<std::int32_t> parseInt32(std::string_view text);

/// Reads typed values from sources by the rules above. Cheap to copy; used on one thread.
class Binder {
 public:
  /// Binds the fields of `object` found below `path`; returns whether any field bound.
  template <class T>
  using FieldBinder = std::function<bool(const Binder&, const KeyPath&, T&)>;

  explicit Binder(const PropertySources& sources) : sources_(&sources) {}

  /// The value at exactly `path` from the first source that holds it.
  std::optional<BoundValue> value(const KeyPath& path) const;

  /// A text; the empty value gives the empty text.
  std::optional<std::string> bindText(const KeyPath& path) const;
  /// A YAML number within the 32-bit range (a fraction dropped) or a text of a whole number.
  /// The empty value fails, or gives nullopt when `emptyIsAbsent`.
  std::optional<std::int32_t> bindInt32(const KeyPath& path, bool emptyIsAbsent = false) const;
  /// A YAML boolean or one of the boolean texts of `parseBoolean`; the empty value fails.
  std::optional<bool> bindBoolean(const KeyPath& path) const;
  /// A list of texts in source order; the empty value gives an empty list.
  std::optional<std::vector<std::string>> bindTextList(const KeyPath& path) const;
  /// A map of texts, entries in source order; nullopt when it holds no entry.
  std::optional<OrderedMap<std::string, std::string>> bindTextMap(const KeyPath& path) const;

  /// An object of type T (`typeName` for messages), made only when `fields` binds a field.
  template <class T>
  std::optional<T> bindObject(const KeyPath& path, std::string_view typeName,
                              const FieldBinder<T>& fields) const {
    T object;
    if (fields(*this, path, object)) return object;
    refuseValueForObject(path, typeName);
    return std::nullopt;
  }

  /// A list of objects; the empty value gives an empty list.
  template <class T>
  std::optional<std::vector<T>> bindObjectList(const KeyPath& path, std::string_view typeName,
                                               const FieldBinder<T>& fields) const {
    const PropertySource* source = listSource(path);
    if (!source) return std::nullopt;
    if (const PropertyValue* whole = source->find(path)) {
      refuseValueForList(path, *whole, typeName);
      return std::vector<T>{};
    }
    Binder only(*sources_, source);
    std::vector<T> items;
    while (auto item = only.bindObject<T>(path.at(items.size()), typeName, fields)) {
      items.push_back(std::move(*item));
    }
    refuseUnboundElements(*source, path, items.size());
    return items;
  }

 private:
  Binder(const PropertySources& sources, const PropertySource* only)
      : sources_(&sources), only_(only) {}

  template <class F>
  void forEachSource(F&& f) const {
    if (only_) {
      f(*only_);
      return;
    }
    for (const auto& source : sources_->list()) {
      if (f(*source)) return;
    }
  }

  BoundValue resolved(const KeyPath& path, const PropertyValue& value) const;
  const PropertySource* listSource(const KeyPath& path) const;
  void refuseValueForObject(const KeyPath& path, std::string_view typeName) const;
  void refuseValueForList(const KeyPath& path, const PropertyValue& value,
                          std::string_view typeName) const;
  void refuseUnboundElements(const PropertySource& source, const KeyPath& path,
                             std::size_t bound) const;

  const PropertySources* sources_;
  const PropertySource* only_ = nullptr;  // set while binding the elements of one list
};

}  // namespace sondex::client::util
