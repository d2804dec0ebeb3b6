// IP addresses and networks as the validators and the load-balancer code use them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace validator {

// An IPv4 or IPv6 address. IPv4 addresses are kept in the IPv4-mapped IPv6 form,
// so an IPv4 address and its mapped form compare equal.
struct IPAddr {
  std::array<uint8_t, 16> bytes{};

  // True for an IPv4 address (including the IPv4-mapped IPv6 form).
  bool Is4() const;
  // Dotted form for IPv4, RFC 5952 text for IPv6.
  std::string String() const;
  bool operator==(const IPAddr& other) const = default;
};

// Parses dotted IPv4 (no leading zeros) or IPv6 text (no zone); nullopt when it is neither.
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
