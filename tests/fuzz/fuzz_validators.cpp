// Every input validator and the address and URL parsers under them on the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "validator/ipaddr.h"
#include "validator/url.h"
#include "validator/validator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)validator::IsHostName(text);
  // ValidatePath only asks whether the path exists.
  for (auto validate : {validator::ValidateClusterName, validator::ValidateNodeAddress, validator::ValidateSSHUser,
                        validator::ValidateIP, validator::ValidateIPv4CIDR, validator::ValidateUInt,
                        validator::ValidateURL, validator::ValidateURLWithoutProto, validator::ValidateIngress,
                        validator::ValidateRemoteHostName, validator::ValidatePath}) {
    (void)validate(text);
  }

  for (auto parse : {validator::ParseURL, validator::ParseRequestURI}) {
    if (auto u = parse(text)) {
      (void)u->Hostname();
      (void)u->Port();
    }
  }
  (void)validator::ResolverHost(text);
  (void)validator::IsLegacyIPv4Form(text);
  for (bool zeros : {false, true}) {
    if (auto q = validator::ParseDottedQuad(text, zeros)) {
      // The formatter's text of a quad reads back as the same quad.
      auto again = validator::ParseDottedQuad(validator::FormatIPv4(*q), false);
      if (!again || *again != *q) std::abort();
    }
  }
  if (auto ip = validator::ParseIP(text)) {
    auto again = validator::ParseIP(ip->String());
    if (!again || !(*again == *ip)) std::abort();
  }
  if (auto net = validator::ParseCIDR(text)) {
    (void)net->Contains(net->IP);
    auto again = validator::ParseCIDR(net->String());
    if (!again || !(again->IP == net->IP) || again->Bits != net->Bits) std::abort();
  }
  return 0;
}
