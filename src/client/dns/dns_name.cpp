/*
 * Converts domain names between presentation text, wire octets and a list of raw labels, and
 * derives new names from existing ones. Text and wire input are unescaped and checked once on
 * entry, so the other methods work on plain bytes, and toString puts the escapes back. Operations
 * that lengthen a name measure it again through wireSize and return nullopt when it no longer
 * fits. Comparison and key() both ignore ASCII case, so they agree on which names are equal.
 */
#include "client/dns/dns_name.hpp"

#include <utility>

#include "client/util/text.hpp"

namespace sondex::client::dns {
namespace {

std::size_t wireSize(const std::vector<std::string>& labels, bool absolute) {
  std::size_t size = absolute ? 1 : 0;
  for (const auto& label : labels) size += label.size() + 1;
  return size;
}

[[noreturn]] void invalid(std::string_view text, std::string_view why) {
  throw InvalidDnsNameError("Invalid DNS name \"" + std::string(text) + "\": " + std::string(why));
}

}  // namespace

DnsName DnsName::root() { return DnsName({}, true); }

DnsName DnsName::parse(std::string_view text) {
  if (text.empty()) invalid(text, "empty name");
  if (text == ".") return root();
  std::vector<std::string> labels;
  std::string label;
  bool absolute = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.') {
      // Catches a leading dot and two dots in a row; a single trailing dot passes because it ends
      // a label that has bytes.
      if (label.empty()) invalid(text, "empty label");
      labels.push_back(std::move(label));
      // A moved-from string has an unspecified value, so it is cleared before the next label is
      // built in it.
      label.clear();
      if (i + 1 == text.size()) absolute = true;
      continue;
    }
    // An escaped character skips the dot test above, so "a\.b" stays one label of three bytes.
    if (c == '\\') {
      if (i + 1 >= text.size()) invalid(text, "escape at end of name");
      char next = text[i + 1];
      if (next >= '0' && next <= '9') {
        if (i + 3 >= text.size()) invalid(text, "bad \\DDD escape");
        int value = 0;
        for (std::size_t k = 1; k <= 3; ++k) {
          char d = text[i + k];
          if (d < '0' || d > '9') invalid(text, "bad \\DDD escape");
          // For "\065" the value goes 0, 6, 65, which is the byte "A".
          value = value * 10 + (d - '0');
        }
        if (value > 255) invalid(text, "bad \\DDD escape");
        c = static_cast<char>(value);
        i += 3;
      } else {
        c = next;
        i += 1;
      }
    }
    label += c;
    if (label.size() > kMaxLabel) invalid(text, "label longer than 63 octets");
  }
  if (!label.empty()) labels.push_back(std::move(label));
  if (wireSize(labels, absolute) > kMaxWire) invalid(text, "name longer than 255 octets");
  return DnsName(std::move(labels), absolute);
}

DnsName DnsName::fromWire(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> labels;
  std::size_t pos = 0;
  while (true) {
    if (pos >= size) throw InvalidDnsNameError("DNS name in wire form without its root label");
    std::size_t length = data[pos++];
    if (length == 0) break;
    // The length limit also rejects compression pointers, whose first octet is at least 192, and
    // the second test keeps the read inside the buffer.
    if (length > kMaxLabel || pos + length > size) {
      throw InvalidDnsNameError("DNS name in wire form with a bad label length");
    }
    labels.emplace_back(reinterpret_cast<const char*>(data + pos), length);
    pos += length;
  }
  if (wireSize(labels, true) > kMaxWire) {
    throw InvalidDnsNameError("DNS name in wire form longer than 255 octets");
  }
  return DnsName(std::move(labels), true);
}

std::size_t DnsName::wireLength() const { return wireSize(labels_, absolute_); }

std::vector<std::uint8_t> DnsName::toWire() const {
  std::vector<std::uint8_t> out;
  out.reserve(wireLength());
  for (const auto& label : labels_) {
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
  }
  if (absolute_) out.push_back(0);
  return out;
}

std::optional<DnsName> DnsName::concatenate(const DnsName& suffix) const {
  std::vector<std::string> labels = labels_;
  labels.insert(labels.end(), suffix.labels_.begin(), suffix.labels_.end());
  if (wireSize(labels, suffix.absolute_) > kMaxWire) return std::nullopt;
  return DnsName(std::move(labels), suffix.absolute_);
}

bool DnsName::isBelow(const DnsName& ancestor) const {
  // An equal label count is refused too, so a name is not below itself; this also keeps the offset
  // from wrapping. Labels are then compared from the root end.
  if (labels_.size() <= ancestor.labels_.size()) return false;
  std::size_t offset = labels_.size() - ancestor.labels_.size();
  for (std::size_t i = 0; i < ancestor.labels_.size(); ++i) {
    if (!util::equalsIgnoreCase(labels_[offset + i], ancestor.labels_[i])) return false;
  }
  return true;
}

std::optional<DnsName> DnsName::substituteDname(const DnsName& owner, const DnsName& target) const {
  // Counts the labels in front of the owner, which isBelow guarantees is at least one. With owner
  // example.com. and target example.net., a.b.example.com. keeps two labels and becomes
  // a.b.example.net.
  std::size_t keep = labels_.size() - owner.labels_.size();
  std::vector<std::string> labels(labels_.begin(), labels_.begin() + static_cast<long>(keep));
  labels.insert(labels.end(), target.labels_.begin(), target.labels_.end());
  if (wireSize(labels, true) > kMaxWire) return std::nullopt;
  return DnsName(std::move(labels), true);
}

std::string DnsName::toString() const {
  // The relative empty name gives an empty text, which parse rejects.
  if (labels_.empty()) return absolute_ ? "." : "";
  std::string out;
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    if (i > 0) out += '.';
    for (char ch : labels_[i]) {
      // Plain char may be signed, so bytes from 128 up need the unsigned form for the range tests
      // and the digits: byte 200 is written as \200, byte 7 as \007.
      auto byte = static_cast<unsigned char>(ch);
      switch (ch) {
        case '.':
        case ';':
        case '(':
        case ')':
        case '\\':
        case '"':
        case '@':
        case '$':
          out += '\\';
          out += ch;
          break;
        default:
          if (byte <= 0x20 || byte >= 0x7f) {
            out += '\\';
            out += static_cast<char>('0' + byte / 100);
            out += static_cast<char>('0' + byte / 10 % 10);
            out += static_cast<char>('0' + byte % 10);
          } else {
            out += ch;
          }
      }
    }
  }
  if (absolute_) out += '.';
  return out;
}

// The length octets keep label boundaries apart, so one label "a.b" and two labels "a" and "b"
// give different keys; the final zero separates absolute from relative names.
std::string DnsName::key() const {
  std::string out;
  out.reserve(wireLength());
  for (const auto& label : labels_) {
    out += static_cast<char>(label.size());
    for (char ch : label) out += util::toLowerAscii(ch);
  }
  if (absolute_) out += '\0';
  return out;
}

bool DnsName::operator==(const DnsName& other) const {
  // The counts must match before the loop, which indexes both lists by this name's size.
  if (absolute_ != other.absolute_ || labels_.size() != other.labels_.size()) return false;
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    if (!util::equalsIgnoreCase(labels_[i], other.labels_[i])) return false;
  }
  return true;
}

}  // namespace sondex::client::dns
