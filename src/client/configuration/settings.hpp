#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sondex::client::configuration {

/// A settings file that cannot be read, a malformed argument or a value that cannot be
/// converted; the message names the file, or the key, its value and where it came from.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A value with the source it came from ("application.yml (embedded)", "./config/application.yml",
/// "environment variable SERVER_PORT", "command line").
struct SettingValue {
  std::string value;
  std::string origin;
};

/// One layer of settings: keys as written, with their values.
struct SettingsSource {
  std::string origin;
  std::vector<std::pair<std::string, std::string>> entries;
};

/// Where the layers come from; the defaults read the process itself.
struct SettingsLocations {
  std::filesystem::path workingDirectory = ".";
  std::map<std::string, std::string> environment;  // name -> value
  std::vector<std::string> arguments;              // command-line arguments, program name excluded
  std::optional<std::string> embedded;             // text of the embedded application.yml

  /// The process's working directory, environment and the embedded file.
  static SettingsLocations ofProcess(std::vector<std::string> arguments);
};

/// The agent's own settings: one tree of dotted keys assembled once at start-up from built-in
/// defaults, the embedded application.yml, external "application" files, environment variables
/// and --key=value arguments, each layer overriding the one before key by key. Keys match
/// relaxed: max-file-size, maxFileSize, max_file_size and MAX_FILE_SIZE are one key.
/// Read-only after loading, so any thread may read it.
class Settings {
 public:
  Settings() = default;

  /// Assembles every layer. Throws SettingsError for an unreadable file or a malformed
  /// argument.
  static Settings load(const SettingsLocations& where);

  /// Adds a layer above the ones added before.
  void addSource(SettingsSource source);
  /// Environment variables as a layer: SERVER_PORT stands for server.port.
  void addEnvironment(const std::map<std::string, std::string>& environment);

  std::optional<SettingValue> find(std::string_view key) const;
  /// Every key below `prefix` ("logging.level") with its value, the highest layer winning;
  /// the names after the prefix as written (lower case from environment variables).
  std::vector<std::pair<std::string, SettingValue>> branch(std::string_view prefix) const;

  std::string getString(std::string_view key, std::string_view fallback) const;
  /// A TCP port: a whole number from 0 to 65535.
  std::uint16_t getPort(std::string_view key, std::uint16_t fallback) const;
  /// A data size such as "50MB" in bytes.
  std::uint64_t getDataSize(std::string_view key, std::uint64_t fallback) const;
  /// A whole number of seconds, at least 1.
  std::chrono::seconds getSeconds(std::string_view key, std::chrono::seconds fallback) const;

  /// The canonical form of a key: segments in lower case without dashes and underscores.
  static std::string canonical(std::string_view key);

 private:
  struct Entry {
    std::string key;      // canonical
    std::string written;  // as written
    SettingValue value;
  };
  std::vector<std::vector<Entry>> layers_;  // lowest first
};

/// "50MB" = 52428800: B, KB, MB, GB, TB (any letter case), 1024 times each; a bare number
/// is bytes.
std::optional<std::uint64_t> parseDataSize(std::string_view text);

/// Reads a Java-style properties text (ISO-8859-1, \uXXXX escapes, line continuations).
std::vector<std::pair<std::string, std::string>> parseProperties(std::string_view text);
/// Reads the XML form of a properties file (<properties><entry key="k">v</entry>...).
std::vector<std::pair<std::string, std::string>> parseXmlProperties(std::string_view text,
                                                                    const std::string& origin);
/// Flattens a YAML settings text into dotted keys.
std::vector<std::pair<std::string, std::string>> parseYamlSettings(std::string_view text,
                                                                   const std::string& origin);

/// Splits --key=value arguments into a layer; "--key" sets the empty text; other arguments are
/// ignored. An empty key ("--=8000") throws "Invalid argument syntax: " + the argument.
SettingsSource parseArguments(const std::vector<std::string>& arguments);

}  // namespace sondex::client::configuration
