// The error of a refused request, from the API server's answer body: the first two
// input bytes choose the HTTP code, the rest is the body.
#include <cstddef>
#include <cstdint>
#include <string>

#include "k8s/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const long kCodes[] = {400, 401, 403, 404, 405, 409, 410, 422, 429, 500, 503, 504, 418, 302};
  const long code = (data[0] < 128) ? kCodes[data[1] % (sizeof kCodes / sizeof kCodes[0])]
                                    : long(uint16_t(data[0] << 8 | data[1]));
  const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
  auto err = k8s::ErrorFromResponse(code, body);
  (void)err.message();
  (void)k8s::IsNotFound(err);
  (void)k8s::IsConflict(err);
  (void)k8s::IsTransient(err);
  (void)k8s::IsConnectionError(err);
  return 0;
}
