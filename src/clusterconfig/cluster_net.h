// Address helpers of the cluster model.
#pragma once

#include <string>

#include "util/error.h"

namespace clusterconfig {

// host or host:port of a URL ("https://" assumed without a scheme); "" when it does not parse.
std::string GetHostWithPort(const std::string& text);
// One IP address of a host name or address: the first IPv4 one, else the first.
util::Expected<std::string> GetIP(const std::string& address);

}  // namespace clusterconfig
