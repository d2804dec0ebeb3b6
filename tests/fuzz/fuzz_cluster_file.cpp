// The cluster file ("config.yml") as the program reads it back; a record that reads
// must also write and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "clusterconfig/cluster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto cluster = clusterconfig::LoadClusterConfig(text);
  if (!cluster) return 0;
  auto written = cluster->Marshal();
  if (!written) return 0;
  auto again = clusterconfig::LoadClusterConfig(*written);
  if (!again) std::abort();  // the program's own output must read back
  return 0;
}
