// Input validators: each checks one piece of user input and returns success
// or an error with the user-facing message. Only ValidateRegistryVersion uses the network.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "validator/ipaddr.h"

namespace validator {

inline constexpr unsigned ControlPlaneHATypeSingleNode = 1;
inline constexpr unsigned ControlPlaneHATypeHighlyAvailable = 3;
inline constexpr unsigned CountMasterNodesForSingleNode = 1;
inline constexpr unsigned CountMasterNodesForHighlyAvailable = 3;

// Host name made of RFC 1123 labels (dotted digit groups match too).
inline constexpr const char* kHostNameRegexp =
    "^(([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9\\-]*[a-zA-Z0-9])\\.)*([A-Za-z0-9]|[A-Za-z0-9][A-Za-z0-9\\-]*[A-Za-z0-9])$";
// Kubernetes DNS subdomain.
inline constexpr const char* kClusterNameRegexp =
    "^[a-z0-9]([-a-z0-9]*[a-z0-9])?(\\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*$";

// Whole text matches kHostNameRegexp.
bool IsHostName(std::string_view s);

// Trimmed name must be a DNS subdomain.
util::Error ValidateClusterName(const std::string& name);
// Trimmed address must be a host name (or dotted digits).
util::Error ValidateNodeAddress(const std::string& address);
// Login name: a lower-case letter, then lower-case letters, digits, "-", ".", "_".
util::Error ValidateSSHUser(const std::string& user);
// Trimmed text must be dotted IPv4 with an optional ":port".
util::Error ValidateIP(const std::string& ip);
// Text must be an IPv4 or IPv6 address with a prefix length.
util::Error ValidateIPv4CIDR(const std::string& cidr);
// Text must be an unsigned decimal 64-bit number.
util::Error ValidateUInt(const std::string& number);
// Path must exist (or fail to be checked for a reason other than not existing).
util::Error ValidatePath(const std::string& path);
// Text must be an absolute URL or an absolute path.
util::Error ValidateURL(const std::string& url);
// ValidateURL with "http://" put in front when the text lacks it.
util::Error ValidateURLWithoutProto(const std::string& url);
// Ingress domain: no leading ".", no "/", ":", "..", at most one "*".
util::Error ValidateIngress(const std::string& ingress);
// Host of a URL (https assumed without a scheme) must be a host name.
util::Error ValidateRemoteHostName(const std::string& address);
// Number of masters must fit the control-plane type (1 or 3).
util::Error ValidateLenMasterNodesByHAType(unsigned haType, size_t masters);
// Exactly one master must carry the bootstrap mark.
util::Error ValidateBootstrapNodesCount(const std::vector<bool>& bootstrapMarks);
// The API VIP must differ from every node's address.
util::Error ValidateControlPlaneEndpoint(const IPAddr& vip, const std::vector<IPNet>& nodeNetworks);
// The API VIP must lie inside every node's network.
util::Error ValidateIPBelongsToNodesCIDR(const std::vector<IPNet>& nodeNetworks, const IPAddr& vip);
// The registry's "https://<registry>/versions.json" must list `version` (10 s time-out,
// certificate not verified).
util::Error ValidateRegistryVersion(const std::string& version, const std::string& registry);
// The releases of a registry's "versions.json" body: the strings of a JSON array of
// strings; empty for anything else.
std::vector<std::string> DecodeVersions(const std::string& body);

}  // namespace validator
