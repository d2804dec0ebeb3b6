// Address helpers of the cluster model.
#pragma once

#include <string>
#include <vector>

#include "util/error.h"
#include "validator/ipaddr.h"

namespace clusterconfig {

// host or host:port of a URL ("https://" assumed without a scheme); "" when it does not parse.
std::string GetHostWithPort(const std::string& text);
// One answer of a name lookup; `v6` tells an IPv6 answer (an IPv4-mapped one too)
// from an IPv4 one.
struct ResolvedAddress {
  validator::IPAddr ip;
  bool v6 = false;
  // Dotted form for IPv4 answers, IPv6 text for the others.
  std::string String() const;
};

// The addresses of a host name or address text. A dotted quad is read as four decimal
// numbers (leading zeros allowed) and never handed to the resolver; the C library's
// old numeric forms ("10.1", "167772165", "0x0a.0.0.1") are refused. Errors read
// "ошибка разрешения адреса <name> :<cause>".
util::Expected<std::vector<ResolvedAddress>> LookupAddresses(const std::string& name);

// One IP address of a host name or address: the first IPv4 one, else the first.
// A dotted quad comes back in its normal form ("010.0.0.9" gives 10.0.0.9).
util::Expected<std::string> GetIP(const std::string& address);

// The ingress VIP option in normal form: surrounding blanks removed, a dotted quad
// without port. Error: "validate ingress VIP error: <validator's message>".
util::Expected<std::string> NormalizeIngressVIP(const std::string& text);
// The ingress domain (a leading "*." left out) must pass the ingress validator;
// error: "ошибка проверки ingress, <validator's message>".
util::Error CheckIngressDomain(const std::string& ingress);

}  // namespace clusterconfig
