#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "client/dns/dns_name.hpp"
#include "client/util/platform/file_stamp.hpp"

namespace sondex::client::dns {

/// The machine's hosts file as IPv4 answers: for each listed name the first IPv4 address that
/// the file gives it. Read at the first question and again whenever the file's modification
/// time or size changes; a missing or unreadable file answers nothing. Shared by all lookups; the
/// kept entries are guarded by the object's mutex.
class HostsFile {
 public:
  explicit HostsFile(std::filesystem::path path) : path_(std::move(path)) {}

  /// The first IPv4 address listed for `name` (absolute), if any.
  std::optional<std::string> ipv4For(const DnsName& name);

  /// Entries of a hosts-file text: lines of an address and names, "#" starting a comment.
  static std::unordered_map<std::string, std::string> parse(std::string_view text);

 private:
  void refresh();  // with mutex_ held

  std::filesystem::path path_;
  std::mutex mutex_;
  std::optional<util::FileStamp> stamp_;                  // guarded by mutex_
  std::unordered_map<std::string, std::string> entries_;  // guarded by mutex_; by name key
};

/// Whether `text` is a dotted-quad IPv4 address literal.
bool isIpv4Literal(std::string_view text);
/// Whether `text` is an IPv6 address literal (no brackets, no zone).
bool isIpv6Literal(std::string_view text);

}  // namespace sondex::client::dns
