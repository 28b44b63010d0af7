#include "client/util/binding/property_binder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "client/util/text.hpp"

namespace sondex::client::util {
namespace {

std::string describe(const PropertyValue& value) {
  std::string what = value.text.empty() ? "empty value" : fmt::format("value '{}'", value.text);
  return value.origin.empty() ? what : fmt::format("{} from {}", what, value.origin);
}

BindingError cannotBind(const BoundValue& v, std::string_view target) {
  return BindingError(
      v.path.text(), v.value.text,
      fmt::format("Cannot bind '{}' to {}: {}", v.path.text(), target, describe(v.value)));
}

std::optional<std::int32_t> truncatedInt32(std::string_view text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  double whole = std::trunc(v);
  if (whole < std::numeric_limits<std::int32_t>::min() ||
      whole > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(whole);
}

std::vector<std::string> splitAtCommas(std::string_view text) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  for (std::size_t start = 0;;) {
    std::size_t comma = text.find(',', start);
    pieces.emplace_back(trimControl(text.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return pieces;
}

}  // namespace

BindingError::BindingError(std::string key, std::string value, const std::string& message)
    : std::runtime_error(message), key_(std::move(key)), value_(std::move(value)) {}

std::optional<bool> parseBoolean(std::string_view text) {
  std::string word = toLowerAscii(trimControl(text));
  if (word == "true" || word == "yes" || word == "on" || word == "1") return true;
  if (word == "false" || word == "no" || word == "off" || word == "0") return false;
  return std::nullopt;
}

std::optional<std::int32_t> parseInt32(std::string_view text) {
  std::string_view s = trimControl(text);
  bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t magnitude = 0;
  for (char c : s) {
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > std::int64_t{1} << 32) return std::nullopt;
  }
  std::int64_t v = negative ? -magnitude : magnitude;
  if (v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(v);
}

BoundValue Binder::resolved(const KeyPath& path, const PropertyValue& value) const {
  BoundValue out{path, value};
  if (value.type != ValueType::Text) return out;
  try {
    out.value.text = sources_->resolvePlaceholders(value.text);
  } catch (const PlaceholderError& e) {
    throw BindingError(
        path.text(), value.text,
        fmt::format("Cannot bind '{}': {} in {}", path.text(), e.what(), describe(value)));
  }
  return out;
}

std::optional<BoundValue> Binder::value(const KeyPath& path) const {
  std::optional<BoundValue> out;
  forEachSource([&](const PropertySource& source) {
    if (const PropertyValue* v = source.find(path)) out = resolved(path, *v);
    return out.has_value();
  });
  return out;
}

std::optional<std::string> Binder::bindText(const KeyPath& path) const {
  auto v = value(path);
  if (!v) return std::nullopt;
  return std::move(v->value.text);
}

std::optional<std::int32_t> Binder::bindInt32(const KeyPath& path, bool emptyIsAbsent) const {
  auto v = value(path);
  if (!v) return std::nullopt;
  const std::string& text = v->value.text;
  if (text.empty() && emptyIsAbsent) return std::nullopt;
  std::optional<std::int32_t> out;
  switch (v->value.type) {
    case ValueType::Integer:
    case ValueType::Text:
      out = parseInt32(text);
      break;
    case ValueType::Float:
      out = truncatedInt32(text);
      break;
    case ValueType::Boolean:
      break;
  }
  if (!out) throw cannotBind(*v, "a 32-bit integer");
  return out;
}

std::optional<bool> Binder::bindBoolean(const KeyPath& path) const {
  auto v = value(path);
  if (!v) return std::nullopt;
  auto out = parseBoolean(v->value.text);
  if (!out) throw cannotBind(*v, "a boolean");
  return out;
}

std::optional<std::vector<std::string>> Binder::bindTextList(const KeyPath& path) const {
  const PropertySource* source = listSource(path);
  if (!source) return std::nullopt;
  if (const PropertyValue* whole = source->find(path)) {
    return splitAtCommas(resolved(path, *whole).value.text);
  }
  Binder only(*sources_, source);
  std::vector<std::string> items;
  while (auto item = only.value(path.at(items.size())))
    items.push_back(std::move(item->value.text));
  refuseUnboundElements(*source, path, items.size());
  return items;
}

std::optional<OrderedMap<std::string, std::string>> Binder::bindTextMap(const KeyPath& path) const {
  const PropertyValue* whole = nullptr;
  OrderedMap<std::string, std::string> map;
  forEachSource([&](const PropertySource& source) {
    if (!whole) whole = source.find(path);
    for (const auto& [rest, v] : source.descendants(path)) {
      std::string key = rest.text();
      if (!map.find(key)) map.put(key, resolved(path.append(rest), *v).value.text);
    }
    return false;
  });
  if (map.empty()) {
    if (whole) throw cannotBind(resolved(path, *whole), "a map");
    return std::nullopt;
  }
  return map;
}

const PropertySource* Binder::listSource(const KeyPath& path) const {
  const PropertySource* out = nullptr;
  forEachSource([&](const PropertySource& source) {
    bool holds = source.find(path) != nullptr || source.holdsElements(path);
    if (holds) out = &source;
    return holds;
  });
  return out;
}

void Binder::refuseValueForObject(const KeyPath& path, std::string_view typeName) const {
  if (auto v = value(path)) throw cannotBind(*v, fmt::format("an object ({})", typeName));
}

void Binder::refuseValueForList(const KeyPath& path, const PropertyValue& value,
                                std::string_view typeName) const {
  if (!value.text.empty()) throw cannotBind({path, value}, fmt::format("a list of {}", typeName));
}

void Binder::refuseUnboundElements(const PropertySource& source, const KeyPath& path,
                                   std::size_t bound) const {
  for (const auto& [rest, v] : source.descendants(path)) {
    const KeyStep& first = rest.steps().front();
    if (first.isIndex() && *first.index >= bound) {
      KeyPath key = path.append(rest);
      throw BindingError(key.text(), v->text,
                         fmt::format("Cannot bind '{}': element [{}] binds nothing, yet '{}' "
                                     "holds {}",
                                     path.text(), bound, key.text(), describe(*v)));
    }
  }
}

}  // namespace sondex::client::util
