#include "client/util/binding/property_source.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "client/util/text.hpp"

namespace sondex::client::util {
namespace {

// A list index: decimal digits only, since an unsigned number is read without sign or blanks.
std::optional<std::size_t> indexOf(std::string_view s) {
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool sameStep(const KeyStep& a, const KeyStep& b) {
  if (a.isIndex() || b.isIndex()) return a.index == b.index;
  return relaxedName(a.name) == relaxedName(b.name);
}

std::string stepText(const KeyStep& step) {
  if (step.isIndex()) return "[" + std::to_string(*step.index) + "]";
  if (step.name.find_first_of(".[]") != std::string::npos) return "[" + step.name + "]";
  return step.name;
}

// The spellings of one step in a variable name: ipInfo as IPINFO or IP_INFO.
std::vector<std::string> environmentForms(const KeyStep& step) {
  if (step.isIndex()) return {std::to_string(*step.index)};
  std::string dropped;
  for (char c : relaxedName(step.name)) dropped += toUpperAscii(c);
  std::string dashed;
  for (std::size_t i = 0; i < step.name.size(); ++i) {
    char c = step.name[i];
    bool wordStart = std::isupper(static_cast<unsigned char>(c)) && i > 0 &&
                     (std::islower(static_cast<unsigned char>(step.name[i - 1])) ||
                      std::isdigit(static_cast<unsigned char>(step.name[i - 1])));
    if (wordStart) dashed += '_';
    dashed += c == '-' ? '_' : toUpperAscii(c);
  }
  if (dashed == dropped) return {dropped};
  return {dropped, dashed};
}

// Where in `var` a spelling of path's steps from `step` on can end, starting at `pos`.
void matchSteps(std::string_view var, std::size_t pos, const KeyPath& path, std::size_t step,
                std::vector<std::size_t>& ends) {
  if (step == path.size()) {
    ends.push_back(pos);
    return;
  }
  if (step > 0) {
    if (pos >= var.size() || var[pos] != '_') return;
    ++pos;
  }
  for (const auto& form : environmentForms(path.steps()[step])) {
    if (var.size() - pos >= form.size() && equalsIgnoreCase(var.substr(pos, form.size()), form)) {
      matchSteps(var, pos + form.size(), path, step + 1, ends);
    }
  }
}

// The rest of a variable name after a match, as steps: "0_URL" is [0].URL.
KeyPath environmentRest(std::string_view rest) {
  KeyPath path;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find('_', start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(start, end - start);
    if (auto index = indexOf(part)) {
      path = path.at(*index);
    } else if (!part.empty()) {
      path = path.child(part);
    }
    start = end + 1;
  }
  return path;
}

}  // namespace

std::string relaxedName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c != '-' && c != '_') out += toLowerAscii(c);
  }
  return out;
}

KeyPath KeyPath::parse(std::string_view text) {
  KeyPath path;
  std::string name;
  auto flush = [&] {
    if (!name.empty()) path.steps_.push_back({std::move(name), std::nullopt});
    name.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '.') {
      flush();
      ++i;
    } else if (c == '[') {
      std::size_t close = text.find(']', i);
      if (close == std::string_view::npos) {
        name.append(text.substr(i));
        break;
      }
      flush();
      std::string_view inner = text.substr(i + 1, close - i - 1);
      if (auto index = indexOf(inner)) {
        path.steps_.push_back({"", index});
      } else {
        path.steps_.push_back({std::string(inner), std::nullopt});
      }
      i = close + 1;
    } else {
      name += c;
      ++i;
    }
  }
  flush();
  return path;
}

KeyPath KeyPath::child(std::string_view name) const {
  KeyPath out = *this;
  out.steps_.push_back({std::string(name), std::nullopt});
  return out;
}

KeyPath KeyPath::at(std::size_t index) const {
  KeyPath out = *this;
  out.steps_.push_back({"", index});
  return out;
}

KeyPath KeyPath::append(const KeyPath& rest) const {
  KeyPath out = *this;
  out.steps_.insert(out.steps_.end(), rest.steps_.begin(), rest.steps_.end());
  return out;
}

KeyPath KeyPath::tail(std::size_t from) const {
  KeyPath out;
  if (from < steps_.size())
    out.steps_.assign(steps_.begin() + static_cast<std::ptrdiff_t>(from), steps_.end());
  return out;
}

std::string KeyPath::text() const {
  std::string out;
  for (const auto& step : steps_) {
    std::string part = stepText(step);
    if (!out.empty() && part[0] != '[') out += '.';
    out += part;
  }
  return out;
}

bool KeyPath::startsWith(const KeyPath& prefix) const {
  if (prefix.size() > size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (!sameStep(steps_[i], prefix.steps_[i])) return false;
  }
  return true;
}

TextIndex::TextIndex(std::vector<std::string> texts) {
  texts_.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) texts_.emplace_back(std::move(texts[i]), i);
  std::sort(texts_.begin(), texts_.end());
}

std::vector<TextIndex::Entry>::const_iterator TextIndex::lowerBound(std::string_view text) const {
  return std::lower_bound(texts_.begin(), texts_.end(), text,
                          [](const Entry& e, std::string_view t) { return e.first < t; });
}

std::vector<std::size_t> TextIndex::places(std::string_view text) const {
  std::vector<std::size_t> out;
  for (auto it = lowerBound(text); it != texts_.end() && it->first == text; ++it) {
    out.push_back(it->second);
  }
  return out;
}

std::optional<std::size_t> TextIndex::first(std::string_view text) const {
  auto it = lowerBound(text);
  if (it == texts_.end() || it->first != text) return std::nullopt;
  return it->second;
}

bool TextIndex::hasPrefix(std::string_view prefix) const {
  auto it = lowerBound(prefix);
  return it != texts_.end() && it->first.starts_with(prefix);
}

void TextIndex::addLonger(std::string_view prefix, std::vector<std::size_t>& places) const {
  for (auto it = lowerBound(prefix); it != texts_.end() && it->first.starts_with(prefix); ++it) {
    if (it->first.size() > prefix.size()) places.push_back(it->second);
  }
}

namespace {

void appendNumber(std::string& out, std::size_t n) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// A path as text in which one path begins another exactly when its steps, compared relaxed,
// begin the other's: a name as "n" length ":" relaxed name, an index as "i" number ";". No
// step's form begins another's, whatever a name holds.
std::string relaxedKey(const KeyPath& path) {
  std::size_t size = 0;
  for (const auto& step : path.steps()) size += step.name.size() + 8;
  std::string out;
  out.reserve(size);
  for (const auto& step : path.steps()) {
    if (step.isIndex()) {
      out += 'i';
      appendNumber(out, *step.index);
      out += ';';
      continue;
    }
    std::size_t dropped = std::count_if(step.name.begin(), step.name.end(),
                                        [](char c) { return c == '-' || c == '_'; });
    out += 'n';
    appendNumber(out, step.name.size() - dropped);
    out += ':';
    for (char c : step.name) {
      if (c != '-' && c != '_') out += toLowerAscii(c);
    }
  }
  return out;
}

void sortUnique(std::vector<std::size_t>& places) {
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
}

}  // namespace

bool PropertySource::holdsElements(const KeyPath& path) const {
  for (const auto& [rest, value] : descendants(path)) {
    if (rest.steps().front().isIndex()) return true;
  }
  return false;
}

MapPropertySource::MapPropertySource(std::string name,
                                     std::vector<std::pair<std::string, PropertyValue>> entries)
    : name_(std::move(name)), entries_(std::move(entries)) {
  paths_.reserve(entries_.size());
  std::vector<std::string> relaxed;
  relaxed.reserve(entries_.size());
  for (const auto& [key, value] : entries_) {
    paths_.push_back(KeyPath::parse(key));
    relaxed.push_back(relaxedKey(paths_.back()));
  }
  relaxed_ = TextIndex(std::move(relaxed));
}

const PropertyValue* MapPropertySource::find(const KeyPath& path) const {
  auto place = relaxed_.first(relaxedKey(path));
  return place ? &entries_[*place].second : nullptr;
}

std::vector<std::pair<KeyPath, const PropertyValue*>> MapPropertySource::descendants(
    const KeyPath& path) const {
  std::vector<std::size_t> places;
  relaxed_.addLonger(relaxedKey(path), places);
  sortUnique(places);
  std::vector<std::pair<KeyPath, const PropertyValue*>> out;
  out.reserve(places.size());
  for (std::size_t i : places) out.emplace_back(paths_[i].tail(path.size()), &entries_[i].second);
  return out;
}

const PropertyValue* MapPropertySource::findPlaceholder(std::string_view name) const {
  // A key written as `name` has the relaxed form of `name`; among those, the first written so.
  for (std::size_t i : relaxed_.places(relaxedKey(KeyPath::parse(name)))) {
    if (entries_[i].first == name) return &entries_[i].second;
  }
  return nullptr;
}

bool MapPropertySource::holdsElements(const KeyPath& path) const {
  return relaxed_.hasPrefix(relaxedKey(path) + 'i');
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the loop moves the strings out of it
EnvironmentPropertySource::EnvironmentPropertySource(EnvironmentMap variables, std::string name)
    : name_(std::move(name)) {
  variables_.reserve(variables.size());
  std::vector<std::string> names;
  names.reserve(variables.size());
  for (auto& [key, value] : variables) {
    std::string origin = "environment variable " + key;
    names.push_back(toLowerAscii(key));
    variables_.emplace_back(std::move(key),
                            PropertyValue{std::move(value), ValueType::Text, std::move(origin)});
  }
  folded_ = TextIndex(std::move(names));
}

namespace {

// Calls `f` with each spelling of path's steps from `step` on behind `prefix`, in lower case,
// that begins some name of `names`; spellings that begin none are not followed further.
template <class F>
void forEachSpelling(const TextIndex& names, const KeyPath& path, std::size_t step,
                     std::string& prefix, F&& f) {
  if (step == path.size()) {
    f(std::string_view(prefix));
    return;
  }
  std::size_t length = prefix.size();
  for (const auto& form : environmentForms(path.steps()[step])) {
    if (step > 0) prefix += '_';
    prefix += toLowerAscii(form);
    if (names.hasPrefix(prefix)) forEachSpelling(names, path, step + 1, prefix, f);
    prefix.resize(length);
  }
}

}  // namespace

const PropertyValue* EnvironmentPropertySource::find(const KeyPath& path) const {
  if (path.empty()) return nullptr;
  std::optional<std::size_t> first;
  std::string prefix;
  forEachSpelling(folded_, path, 0, prefix, [&](std::string_view spelling) {
    auto place = folded_.first(spelling);
    if (place && (!first || *place < *first)) first = place;
  });
  return first ? &variables_[*first].second : nullptr;
}

std::vector<std::pair<KeyPath, const PropertyValue*>> EnvironmentPropertySource::descendants(
    const KeyPath& path) const {
  std::vector<std::pair<KeyPath, const PropertyValue*>> out;
  if (path.empty()) return out;
  // The index finds the variables that begin with a spelling and "_"; which spelling's rest a
  // variable gives is then decided on its whole name, the first of the spellings that leaves one.
  std::vector<std::size_t> places;
  std::string prefix;
  forEachSpelling(folded_, path, 0, prefix, [&](std::string_view spelling) {
    folded_.addLonger(std::string(spelling) + '_', places);
  });
  sortUnique(places);
  for (std::size_t i : places) {
    const auto& [key, value] = variables_[i];
    std::vector<std::size_t> ends;
    matchSteps(key, 0, path, 0, ends);
    for (std::size_t end : ends) {
      if (end < key.size() && key[end] == '_') {
        KeyPath rest = environmentRest(std::string_view(key).substr(end + 1));
        if (!rest.empty()) {
          out.emplace_back(std::move(rest), &value);
          break;
        }
      }
    }
  }
  return out;
}

const PropertyValue* EnvironmentPropertySource::findPlaceholder(std::string_view name) const {
  std::string underscored(name);
  std::replace(underscored.begin(), underscored.end(), '.', '_');
  std::replace(underscored.begin(), underscored.end(), '-', '_');
  for (const std::string& spelling : {toLowerAscii(name), toLowerAscii(underscored)}) {
    if (auto place = folded_.first(spelling)) return &variables_[*place].second;
  }
  return nullptr;
}

void PropertySources::addFirst(std::shared_ptr<const PropertySource> source) {
  sources_.insert(sources_.begin(), std::move(source));
}

void PropertySources::addLast(std::shared_ptr<const PropertySource> source) {
  sources_.push_back(std::move(source));
}

std::string PropertySources::resolvePlaceholders(std::string_view text) const {
  std::vector<std::string> visiting;
  return resolve(text, visiting, 0);
}

void PropertySources::spend(std::size_t size) const {
  std::size_t left = placeholderBudget_.load();
  do {
    if (size > left) {
      placeholderBudget_.store(0);
      throw PlaceholderError("Placeholders expand the values beyond the limit of " +
                             std::to_string(kMaxPlaceholderExpansion) + " bytes");
    }
  } while (!placeholderBudget_.compare_exchange_weak(left, left - size));
}

namespace {

bool escapedOpen(std::string_view s, std::size_t i) {
  return s[i] == '\\' && s.substr(i + 1, 2) == "${";
}

// The "}" closing the placeholder whose name starts at `from`, nested ones skipped.
std::size_t closingBrace(std::string_view s, std::size_t from) {
  int depth = 1;
  for (std::size_t j = from; j < s.size();) {
    if (escapedOpen(s, j)) {
      j += 3;
    } else if (s.substr(j, 2) == "${") {
      ++depth;
      j += 2;
    } else {
      if (s[j] == '}' && --depth == 0) return j;
      ++j;
    }
  }
  return std::string_view::npos;
}

// The first ":" outside nested placeholders.
std::size_t fallbackColon(std::string_view inner) {
  int depth = 0;
  for (std::size_t j = 0; j < inner.size(); ++j) {
    if (inner.substr(j, 2) == "${") {
      ++depth;
      ++j;
    } else if (inner[j] == '}') {
      --depth;
    } else if (inner[j] == ':' && depth == 0) {
      return j;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string PropertySources::resolve(std::string_view text, std::vector<std::string>& visiting,
                                     std::size_t depth) const {
  if (text.find("${") == std::string_view::npos) return std::string(text);
  if (depth >= kMaxPlaceholderDepth) {
    throw PlaceholderError(
        fmt::format("Placeholders nested deeper than {} levels", kMaxPlaceholderDepth));
  }
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (escapedOpen(text, i)) {
      out += "${";
      i += 3;
      continue;
    }
    if (text.substr(i, 2) != "${") {
      out += text[i++];
      continue;
    }
    std::size_t close = closingBrace(text, i + 2);
    if (close == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    std::string_view inner = text.substr(i + 2, close - i - 2);
    std::size_t colon = fallbackColon(inner);
    std::string name = resolve(inner.substr(0, colon), visiting, depth + 1);
    if (std::find(visiting.begin(), visiting.end(), name) != visiting.end()) {
      throw PlaceholderError(fmt::format("Circular placeholder reference '{}'", name));
    }
    const PropertyValue* found = nullptr;
    for (const auto& source : sources_) {
      if ((found = source->findPlaceholder(name))) break;
    }
    if (found) {
      visiting.push_back(name);
      std::string value = resolve(found->text, visiting, depth + 1);
      spend(value.size());
      out += value;
      visiting.pop_back();
    } else if (colon != std::string_view::npos) {
      out += resolve(inner.substr(colon + 1), visiting, depth + 1);
    } else {
      out.append(text.substr(i, close + 1 - i));
    }
    i = close + 1;
  }
  return out;
}

}  // namespace sondex::client::util
