// The reports of the two security checks as read from their Jobs' logs: the first
// byte picks the report, the rest is the log. A benchmark report that decodes must
// save and decode again; a penetration-test log that decodes leaves only its report
// line, which decodes alone as well.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "securitychecks/securitychecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string log(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    auto bench = securitychecks::ParseKubeBenchResults(&log);
    if (!bench) return 0;
    auto saved = securitychecks::MarshalKubeBenchResults(*bench);
    if (!saved) std::abort();
    if (!securitychecks::ParseKubeBenchResults(&*saved)) std::abort();
    return 0;
  }
  auto hunter = securitychecks::ParseKubeHunterResults(&log, "2026-12-16");
  if (!hunter) return 0;
  std::string line = log;
  if (!securitychecks::ParseKubeHunterResults(&line, "2026-12-16")) std::abort();
  return 0;
}
