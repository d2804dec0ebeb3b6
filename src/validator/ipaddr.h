// IP addresses and networks as the validators and the load-balancer code use them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace validator {

// Four bytes of an IPv4 address.
using IPv4Bytes = std::array<uint8_t, 4>;

// Four dot-separated decimal numbers 0-255 of one to three digits each. With
// `leadingZeros`, "010" is read as ten (the address validator allows such input);
// without, a number other than 0 may not start with 0. No other form is read: the C
// library's old forms (fewer parts, octal, hexadecimal, one 32-bit number) are not.
std::optional<IPv4Bytes> ParseDottedQuad(std::string_view text, bool leadingZeros);
// "A.B.C.D" in decimal: the program's one dotted-address formatter.
std::string FormatIPv4(const IPv4Bytes& address);
// True for a text that the C library's resolver would read as an IPv4 address in one
// of its old forms ("10.1", "167772165", "0x0a.0.0.1", "0010.0.0.9") while it is not
// a dotted quad: such a text names a different address than it seems to.
bool IsLegacyIPv4Form(std::string_view text);
// "адрес IPv4 должен состоять из четырёх десятичных чисел через точку"
extern const char kLegacyIPv4Message[];
// The host text to hand to the resolver: a dotted quad in its normal form ("010.0.0.9"
// becomes "10.0.0.9"), any other text unchanged; a legacy IPv4 form is refused with
// kLegacyIPv4Message, so no resolver reads it as another address.
util::Expected<std::string> ResolverHost(std::string_view host);

// An IPv4 or IPv6 address. IPv4 addresses are kept in the IPv4-mapped IPv6 form,
// so an IPv4 address and its mapped form compare equal.
struct IPAddr {
  std::array<uint8_t, 16> bytes{};

  // True for an IPv4 address (including the IPv4-mapped IPv6 form).
  bool Is4() const;
  // The address of four IPv4 bytes (kept in the IPv4-mapped form).
  static IPAddr FromIPv4(const IPv4Bytes& address);
  // Dotted form for IPv4, RFC 5952 text for IPv6.
  std::string String() const;
  bool operator==(const IPAddr& other) const = default;
};

// Parses a dotted quad without leading zeros or IPv6 text (no zone); nullopt when it is neither.
std::optional<IPAddr> ParseIP(std::string_view text);

// An address together with the prefix length of its network ("10.0.0.5/24").
struct IPNet {
  IPAddr IP;     // the address as given (not masked)
  int Bits = 0;  // prefix length in the address's own family (0-32 or 0-128); < 0: contains nothing

  // True when `ip` lies inside this network (same family, same first Bits bits).
  bool Contains(const IPAddr& ip) const;
  // "address/bits".
  std::string String() const;
};

// Parses "address/bits"; the error reads "invalid CIDR address: <text>".
util::Expected<IPNet> ParseCIDR(std::string_view text);

}  // namespace validator
