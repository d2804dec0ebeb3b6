// The registry's list of supported releases ("versions.json") as the release check
// decodes it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "validator/validator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  (void)validator::DecodeVersions(body);
  return 0;
}
