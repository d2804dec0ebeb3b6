// The duration parser on arbitrary text; a parsed value must survive its own text form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/reflect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto d = util::Duration::Parse(text);
  if (!d) return 0;
  auto again = util::Duration::Parse(d->String());
  if (!again || again->nanos != d->nanos) std::abort();
  return 0;
}
