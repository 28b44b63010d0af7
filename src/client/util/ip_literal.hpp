#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sondex::client::util {

// Address literals read by one rule of our own on every platform. The system converters differ:
// Winsock's WSAStringToAddress (behind Asio's make_address on Windows) also takes "[::1]",
// "127.0.0.1:53" and "[::1]:53", which the C library's inet_pton refuses.

/// The four bytes of a dotted-quad IPv4 literal: exactly four decimal parts of 0 to 255, without
/// leading zeros (as inet_pton reads it); anything else gives nothing.
std::optional<std::array<std::uint8_t, 4>> parseIpv4Literal(std::string_view text);

/// The sixteen bytes of an IPv6 literal in the RFC 4291 text forms: eight groups of one to four
/// hexadecimal digits, one "::" for a run of zero groups, and a dotted-quad IPv4 address as the
/// last 32 bits. No brackets, no zone, no port.
std::optional<std::array<std::uint8_t, 16>> parseIpv6Literal(std::string_view text);

}  // namespace sondex::client::util
