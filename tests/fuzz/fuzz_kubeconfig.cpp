// The kubeconfig loader on arbitrary bytes. File references are taken relative to an
// empty directory, so a relative path names nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_tempdir.h"
#include "k8s/rest_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto cfg = k8s::RestConfigFromKubeconfig(text, FuzzTempDir());
  if (cfg) (void)k8s::ValidateRestConfig(*cfg);
  return 0;
}
