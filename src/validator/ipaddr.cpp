#include "validator/ipaddr.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "util/format.h"

namespace validator {

namespace {

constexpr std::array<uint8_t, 12> kV4Prefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

}  // namespace

bool IPAddr::Is4() const { return std::equal(kV4Prefix.begin(), kV4Prefix.end(), bytes.begin()); }

std::string IPAddr::String() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (Is4()) {
    inet_ntop(AF_INET, bytes.data() + 12, buf, sizeof buf);
  } else {
    inet_ntop(AF_INET6, bytes.data(), buf, sizeof buf);
  }
  return buf;
}

std::optional<IPAddr> ParseIP(std::string_view text) {
  std::string s(text);
  IPAddr ip;
  unsigned char v4[4];
  if (inet_pton(AF_INET, s.c_str(), v4) == 1) {
    std::copy(kV4Prefix.begin(), kV4Prefix.end(), ip.bytes.begin());
    std::memcpy(ip.bytes.data() + 12, v4, 4);
    return ip;
  }
  if (s.find(':') != std::string::npos && inet_pton(AF_INET6, s.c_str(), ip.bytes.data()) == 1) {
    return ip;
  }
  return std::nullopt;
}

bool IPNet::Contains(const IPAddr& ip) const {
  if (Bits < 0 || IP.Is4() != ip.Is4()) return false;
  int bits = IP.Is4() ? Bits + 96 : Bits;
  if (bits < 0 || bits > 128) return false;
  for (int i = 0; i < 16; ++i) {
    int take = bits - i * 8;
    if (take <= 0) break;
    uint8_t mask = take >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - take));
    if ((IP.bytes[i] & mask) != (ip.bytes[i] & mask)) return false;
  }
  return true;
}

std::string IPNet::String() const { return IP.String() + "/" + std::to_string(Bits); }

util::Expected<IPNet> ParseCIDR(std::string_view text) {
  auto fail = [&] { return util::Errorf("invalid CIDR address: %s", std::string(text)); };
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return fail();
  auto ip = ParseIP(text.substr(0, slash));
  if (!ip) return fail();
  std::string_view mask = text.substr(slash + 1);
  if (mask.empty() || mask.size() > 8) return fail();
  int bits = 0;
  for (char c : mask) {
    if (c < '0' || c > '9') return fail();
    bits = bits * 10 + (c - '0');
  }
  // An IPv4-mapped text written as IPv6 counts its prefix in 128 bits.
  bool v4Text = text.substr(0, slash).find(':') == std::string_view::npos;
  if (bits > (v4Text ? 32 : 128)) return fail();
  IPNet net;
  net.IP = *ip;
  // A mapped address with a short prefix masks none of its IPv4 bits.
  net.Bits = v4Text || !ip->Is4() ? bits : std::max(0, bits - 96);
  return net;
}

}  // namespace validator
