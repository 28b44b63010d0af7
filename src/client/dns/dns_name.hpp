#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sondex::client::dns {

/// A domain-name text that is no valid DNS name (empty label, label over 63 octets, name over
/// 255 octets, bad escape).
class InvalidDnsNameError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// A DNS name as a list of raw labels, absolute (ending in the root) or relative. Compares
/// without regard to ASCII case, as DNS does. A plain value; not shared between threads.
class DnsName {
 public:
  static constexpr std::size_t kMaxLabel = 63;
  static constexpr std::size_t kMaxWire = 255;

  DnsName() = default;  // the relative empty name

  static DnsName root();
  /// Parses master-file presentation text ("www.example.com", "a\.b.", "\065"); a trailing "."
  /// makes the name absolute. Throws InvalidDnsNameError.
  static DnsName parse(std::string_view text);
  /// Builds an absolute name from uncompressed wire form; throws InvalidDnsNameError.
  static DnsName fromWire(const std::uint8_t* data, std::size_t size);

  bool isAbsolute() const { return absolute_; }
  /// Labels other than the root.
  std::size_t labelCount() const { return labels_.size(); }
  const std::vector<std::string>& labels() const { return labels_; }
  /// Octets in wire form, the root octet included when absolute.
  std::size_t wireLength() const;
  std::vector<std::uint8_t> toWire() const;

  /// This name followed by the absolute `suffix`; nullopt when the result would exceed 255
  /// octets.
  std::optional<DnsName> concatenate(const DnsName& suffix) const;
  /// Whether this name lies strictly below `ancestor` (both absolute).
  bool isBelow(const DnsName& ancestor) const;
  /// The name that a DNAME from `owner` to `target` makes of this one; nullopt when it would
  /// exceed 255 octets. Requires `isBelow(owner)`.
  std::optional<DnsName> substituteDname(const DnsName& owner, const DnsName& target) const;

  /// Presentation form: labels joined by ".", a final "." when absolute, and the characters that
  /// master files treat specially escaped (`. ; ( ) \ " @ $` with a backslash, other bytes
  /// outside printable ASCII as \DDD). The root is ".".
  std::string toString() const;
  /// Lower-cased wire form: equal for names that DNS treats as equal.
  std::string key() const;

  bool operator==(const DnsName& other) const;

 private:
  DnsName(std::vector<std::string> labels, bool absolute)
      : labels_(std::move(labels)), absolute_(absolute) {}

  std::vector<std::string> labels_;
  bool absolute_ = false;
};

}  // namespace sondex::client::dns
