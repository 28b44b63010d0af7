#include "client/configuration/settings.hpp"

#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include "client/configuration/resources.hpp"
#include "client/util/binding/property_source.hpp"
#include "client/util/platform/environment.hpp"
#include "client/util/text.hpp"
#include "client/util/utf8.hpp"
#include "client/util/yaml/yaml_property_source.hpp"

namespace sondex::client::configuration {
namespace fs = std::filesystem;
namespace {

// A path that is missing or is not a regular file gives nullopt, which load takes as "no such
// layer"; a file that exists but cannot be opened throws. An empty file gives empty text, not
// nullopt.
std::optional<std::string> readFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SettingsError(fmt::format("Cannot read settings file {}", path.string()));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The blanks that separate a properties key from its value and indent its lines.
constexpr std::string_view kBlanks = " \t\f";

bool isBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }

// Properties files are ISO-8859-1; \uXXXX escapes carry everything else.
std::string unescapeProperty(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // A backslash that is the last character has nothing to escape and is kept as it is. Each
    // other byte is its own code point, so byte 0xE9 becomes the two UTF-8 bytes of U+00E9.
    if (c != '\\' || i + 1 == text.size()) {
      util::appendUtf8(out, c);
      continue;
    }
    char e = text[++i];
    switch (e) {
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u': {
        unsigned cp = 0;
        // Exactly four hex digits are needed. substr gives fewer near the end of the text, and
        // from_chars stops at the first non-hex character; in both cases `end` falls short of the
        // fourth digit and the escape is rejected.
        auto hex = text.substr(i + 1, 4);
        auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), cp, 16);
        if (ec != std::errc() || end != hex.data() + 4) {
          throw SettingsError(fmt::format("Malformed \\uxxxx encoding in \"{}\"", text));
        }
        util::appendUtf8(out, cp);
        // Steps over the four digits; the loop's own ++i then leaves the `u`.
        i += 4;
        break;
      }
      default:
        // Any other escaped character stands for itself, which is how a key can hold a separator:
        // `a\:b` reads as `a:b`.
        util::appendUtf8(out, static_cast<unsigned char>(e));
    }
  }
  return out;
}

// Environment variable names stand for keys in capitals with "_" between the parts.
std::string keyOfVariable(std::string_view name) {
  // Every underscore starts a new part, so the words of a dashed part are written together:
  // LOGGING_ROLLINGPOLICY_MAXFILESIZE stands for logging.rollingpolicy.max-file-size.
  std::string key = util::toLowerAscii(name);
  std::replace(key.begin(), key.end(), '_', '.');
  return key;
}

// True for keys strictly under the prefix. With `logging.level`, the key `logging.level.web`
// matches, but `logging.level` itself, `logging.level.` with nothing after the dot and
// `logging.levels.web` do not.
bool below(std::string_view canonicalKey, std::string_view canonicalPrefix) {
  return canonicalKey.size() > canonicalPrefix.size() + 1 &&
         canonicalKey.starts_with(canonicalPrefix) && canonicalKey[canonicalPrefix.size()] == '.';
}

// The part of a written key after the first `segments` dotted parts.
std::string afterSegments(std::string_view written, std::size_t segments) {
  // Counts dots instead of cutting at the prefix's length, because the written spelling may be
  // longer or shorter than the canonical one. Two segments off `Logging.Level.com.Foo` leave
  // `com.Foo`.
  std::size_t pos = 0;
  for (std::size_t i = 0; i < segments; ++i) {
    pos = written.find('.', pos);
    if (pos == std::string_view::npos) return "";
    ++pos;
  }
  return std::string(written.substr(pos));
}

}  // namespace

SettingsLocations SettingsLocations::ofProcess(std::vector<std::string> arguments) {
  SettingsLocations where;
  where.arguments = std::move(arguments);
  for (auto& [name, value] : util::processEnvironment()) {
    where.environment.emplace(std::move(name), std::move(value));
  }
  if (auto text = resource("application.yml")) where.embedded = std::string(*text);
  return where;
}

std::string Settings::canonical(std::string_view key) { return util::relaxedName(key); }

std::vector<std::pair<std::string, std::string>> parseYamlSettings(std::string_view text,
                                                                   const std::string& origin) {
  std::vector<std::pair<std::string, std::string>> entries;
  try {
    // Several documents read as one, a later document overriding an earlier one.
    util::YamlExpansionBudget budget;
    for (const auto& document : util::composeYaml(text, budget)) {
      for (auto& [key, value] : util::flattenYaml(document, origin, budget)) {
        entries.emplace_back(std::move(key), std::move(value.text));
      }
    }
  } catch (const util::YamlError& e) {
    throw SettingsError(fmt::format("Cannot parse settings file {}: {}", origin, e.what()));
  }
  return entries;
}

void Settings::addSource(SettingsSource source) {
  std::vector<Entry> layer;
  for (auto& [key, value] : source.entries) {
    layer.push_back({canonical(key), key, {std::move(value), source.origin}});
  }
  layers_.push_back(std::move(layer));
}

void Settings::addEnvironment(const std::map<std::string, std::string>& environment) {
  std::vector<Entry> layer;
  for (const auto& [name, value] : environment) {
    std::string key = keyOfVariable(name);
    // The map hands names over in byte order, capitals first, so if both SERVER_PORT and
    // server_port are set the lower-case one comes later and wins.
    layer.push_back({canonical(key), key, {value, "environment variable " + name}});
  }
  layers_.push_back(std::move(layer));
}

std::optional<SettingValue> Settings::find(std::string_view key) const {
  std::string wanted = canonical(key);
  for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
    // Within one layer a later entry overrides an earlier one.
    for (auto entry = layer->rbegin(); entry != layer->rend(); ++entry) {
      if (entry->key == wanted) return entry->value;
    }
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, SettingValue>> Settings::branch(std::string_view prefix) const {
  std::string wanted = canonical(prefix);
  std::size_t segments =
      static_cast<std::size_t>(std::count(prefix.begin(), prefix.end(), '.')) + 1;
  std::vector<std::pair<std::string, SettingValue>> out;
  // Duplicates are judged by canonical name, so `logging.level.Web` in a file is hidden by
  // `logging.level.web` from a higher layer. The spelling returned is that of the winning entry.
  std::vector<std::string> seen;  // canonical names already taken from a higher layer
  for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
    for (auto entry = layer->rbegin(); entry != layer->rend(); ++entry) {
      if (!below(entry->key, wanted)) continue;
      if (std::find(seen.begin(), seen.end(), entry->key) != seen.end()) continue;
      seen.push_back(entry->key);
      out.emplace_back(afterSegments(entry->written, segments), entry->value);
    }
  }
  return out;
}

std::string Settings::getString(std::string_view key, std::string_view fallback) const {
  auto v = find(key);
  return v ? v->value : std::string(fallback);
}

std::uint16_t Settings::getPort(std::string_view key, std::uint16_t fallback) const {
  auto v = find(key);
  if (!v) return fallback;
  std::string text(util::trim(v->value));
  unsigned port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The number must fill the whole trimmed text: `8080x` stops early, a sign is not accepted for
  // an unsigned type, and 70000 parses but exceeds the range. The check has to come before the
  // narrowing cast, which would turn 70000 into 4464.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || port > 65535) {
    throw SettingsError(fmt::format(
        "Failed to convert setting '{}' with value '{}' (from {}) to a port number (0 to 65535)",
        key, v->value, v->origin));
  }
  return static_cast<std::uint16_t>(port);
}

std::uint64_t Settings::getDataSize(std::string_view key, std::uint64_t fallback) const {
  auto v = find(key);
  if (!v) return fallback;
  if (auto size = parseDataSize(v->value)) return *size;
  throw SettingsError(fmt::format(
      "Failed to convert setting '{}' with value '{}' (from {}) to a data size such as 50MB", key,
      v->value, v->origin));
}

std::chrono::seconds Settings::getSeconds(std::string_view key,
                                          std::chrono::seconds fallback) const {
  auto v = find(key);
  if (!v) return fallback;
  std::string text(util::trim(v->value));
  std::uint32_t seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || seconds == 0) {
    throw SettingsError(fmt::format(
        "Failed to convert setting '{}' with value '{}' (from {}) to a whole number of seconds "
        "(at least 1)",
        key, v->value, v->origin));
  }
  return std::chrono::seconds(seconds);
}

std::optional<std::uint64_t> parseDataSize(std::string_view text) {
  std::string t(util::trim(text));
  std::size_t digits = 0;
  while (digits < t.size() && std::isdigit(static_cast<unsigned char>(t[digits]))) ++digits;
  // The text must start with a digit, so a sign or a bare unit is no size. A fraction fails
  // further down: `1.5GB` leaves the unit `.5gb`, which is not in the table.
  if (digits == 0) return std::nullopt;
  std::uint64_t number = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + digits, number);
  if (ec != std::errc()) return std::nullopt;
  std::string unit = util::toLowerAscii(util::trim(std::string_view(t).substr(digits)));
  static constexpr std::pair<std::string_view, int> kUnits[] = {{"", 0},   {"b", 0},  {"kb", 1},
                                                                {"mb", 2}, {"gb", 3}, {"tb", 4}};
  for (const auto& [suffix, power] : kUnits) {
    if (unit != suffix) continue;
    // Each power is ten more bits: for `50MB` the power is 2, the factor 1048576 and the result
    // 52428800.
    std::uint64_t factor = std::uint64_t{1} << (10 * power);
    // Dividing first tests for overflow without causing it. For TB the largest number accepted is
    // 16777215; 16777216 would need 2 to the 64th.
    if (number > UINT64_MAX / factor) return std::nullopt;
    return number * factor;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> parseProperties(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Join a logical line: a line ending in an odd number of backslashes continues.
    std::string line;
    bool continued = true;
    bool first = true;
    while (continued && pos < text.size()) {
      std::size_t end = text.find_first_of("\r\n", pos);
      std::string_view raw = text.substr(pos, end == std::string_view::npos ? end : end - pos);
      pos = end == std::string_view::npos ? text.size() : end + 1;
      // CR followed by LF is one line end; without this step the LF would count as an empty line
      // and cut a continuation short.
      if (end != std::string_view::npos && text[end] == '\r' && pos < text.size() &&
          text[pos] == '\n') {
        ++pos;
      }
      if (first) {
        auto lead = raw.find_first_not_of(kBlanks);
        // A blank or comment line leaves `line` empty and is dropped below, and a backslash at its
        // end does not continue it. Only the first line is tested, so a continuation that starts
        // with `#` is ordinary text.
        if (lead == std::string_view::npos || raw[lead] == '#' || raw[lead] == '!') break;
      } else {
        // Indentation of a continuation is not part of the value. On an all-blank line the search
        // gives npos, which min() turns into removing the whole line.
        raw.remove_prefix(std::min(raw.size(), raw.find_first_not_of(kBlanks)));
      }
      first = false;
      std::size_t slashes = 0;
      while (slashes < raw.size() && raw[raw.size() - 1 - slashes] == '\\') ++slashes;
      // Backslashes pair up from the left, so an even run is escaped backslashes and only an odd
      // run leaves one over to join lines.
      continued = slashes % 2 == 1;
      line += continued ? raw.substr(0, raw.size() - 1) : raw;
    }
    auto lead = line.find_first_not_of(kBlanks);
    if (lead == std::string::npos) continue;
    std::size_t i = lead;
    while (i < line.size()) {
      char c = line[i];
      if (c == '\\') {
        // An escaped character never ends the key. The joined line cannot end in an odd run of
        // backslashes, so skipping two stays within it.
        i += 2;
        continue;
      }
      if (c == '=' || c == ':' || isBlank(c)) break;
      ++i;
    }
    std::string key = unescapeProperty(std::string_view(line).substr(lead, i - lead));
    while (i < line.size() && isBlank(line[i])) ++i;
    // At most one `=` or `:` is taken, with blanks allowed on both sides; blanks alone also
    // separate. `a = =b` therefore gives key `a` and value `=b`, and a line holding only a key
    // gives an empty value.
    if (i < line.size() && (line[i] == '=' || line[i] == ':')) ++i;
    while (i < line.size() && isBlank(line[i])) ++i;
    out.emplace_back(std::move(key), unescapeProperty(std::string_view(line).substr(i)));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parseXmlProperties(std::string_view text,
                                                                    const std::string& origin) {
  struct State {
    std::vector<std::pair<std::string, std::string>> entries;
    std::optional<std::string> key;  // inside an <entry>
    std::string value;
  } state;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* s = static_cast<State*>(data);
        if (std::string_view(name) != "entry") return;
        s->key = std::nullopt;
        s->value.clear();
        for (int i = 0; attributes[i] != nullptr; i += 2) {
          if (std::string_view(attributes[i]) == "key") s->key = attributes[i + 1];
        }
        // An entry without a key attribute is kept under the empty key, since an unset `key` would
        // mean that the parser is outside an entry.
        if (!s->key) s->key = "";
      },
      [](void* data, const XML_Char* name) {
        auto* s = static_cast<State*>(data);
        if (std::string_view(name) != "entry" || !s->key) return;
        s->entries.emplace_back(*s->key, s->value);
        s->key = std::nullopt;
      });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* chars, int length) {
    auto* s = static_cast<State*>(data);
    // Expat may deliver one text in several pieces, so they are appended until the end tag. Text
    // between entries is dropped.
    if (s->key) s->value.append(chars, static_cast<std::size_t>(length));
  });
  bool ok =
      XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
  // The message and position are read from the parser, so this must happen before it is freed.
  std::string error = ok ? ""
                         : fmt::format("{} at line {}", XML_ErrorString(XML_GetErrorCode(parser)),
                                       XML_GetCurrentLineNumber(parser));
  XML_ParserFree(parser);
  if (!ok) throw SettingsError(fmt::format("Cannot parse settings file {}: {}", origin, error));
  // A member of a local is not moved implicitly on return; without std::move the list would be
  // copied.
  return std::move(state.entries);
}

SettingsSource parseArguments(const std::vector<std::string>& arguments) {
  SettingsSource source{"command line", {}};
  for (const auto& argument : arguments) {
    if (!argument.starts_with("--")) continue;
    std::string_view option = std::string_view(argument).substr(2);
    auto eq = option.find('=');
    // Only the first `=` splits, so `--a=b=c` sets `a` to `b=c`. Without one, substr(0, npos)
    // takes the whole option as the key.
    std::string_view key = option.substr(0, eq);
    if (key.empty()) throw SettingsError("Invalid argument syntax: " + argument);
    std::string value = eq == std::string_view::npos ? "" : std::string(option.substr(eq + 1));
    source.entries.emplace_back(std::string(key), std::move(value));
  }
  return source;
}

Settings Settings::load(const SettingsLocations& where) {
  // The arguments are checked first, before any file is read.
  SettingsSource arguments = parseArguments(where.arguments);

  Settings settings;
  if (where.embedded) {
    std::string origin = "application.yml (embedded)";
    settings.addSource({origin, parseYamlSettings(*where.embedded, origin)});
  }

  // Places in rising precedence: ., ./config, each ./config/* in path order.
  std::vector<fs::path> places{where.workingDirectory, where.workingDirectory / "config"};
  std::error_code ec;
  std::vector<fs::path> subdirectories;
  // With the error code passed, a missing config directory gives an empty loop and not an
  // exception.
  for (const auto& entry : fs::directory_iterator(where.workingDirectory / "config", ec)) {
    if (entry.is_directory(ec)) subdirectories.push_back(entry.path());
  }
  // Directory iteration has no defined order; sorting makes the precedence among subdirectories
  // repeatable.
  std::sort(subdirectories.begin(), subdirectories.end());
  places.insert(places.end(), subdirectories.begin(), subdirectories.end());

  // The place outranks the format: `config/application.yaml` is added after
  // `./application.properties` and so overrides it.
  for (const auto& place : places) {
    // Within one place the properties forms win over the YAML forms: add YAML first.
    for (std::string_view extension : {".yaml", ".yml", ".xml", ".properties"}) {
      fs::path path = place / ("application" + std::string(extension));
      auto text = readFile(path);
      if (!text) continue;
      std::string origin = path.lexically_normal().string();
      if (extension == ".properties") {
        settings.addSource({origin, parseProperties(*text)});
      } else if (extension == ".xml") {
        settings.addSource({origin, parseXmlProperties(*text, origin)});
      } else {
        settings.addSource({origin, parseYamlSettings(*text, origin)});
      }
    }
  }
  // Added after all files and before the arguments, so a variable overrides any file and an
  // argument overrides both.
  settings.addEnvironment(where.environment);
  settings.addSource(std::move(arguments));
  return settings;
}

}  // namespace sondex::client::configuration
