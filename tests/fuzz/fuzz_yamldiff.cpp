// The YAML difference on two texts, split at the first NUL byte (the whole input and an
// empty base without one), and the two block helpers on the same texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "k8s/yamldiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t cut = in.find('\0');
  const std::string_view mainText = in.substr(0, cut);
  const std::string_view base = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);

  (void)k8s::YamlDiff(mainText, base);
  // A text lacks nothing of itself.
  if (!k8s::YamlDiff(mainText, mainText).empty()) std::abort();
  const size_t nl = base.find('\n');
  (void)k8s::getYamlChilds(base.substr(0, nl), mainText);
  (void)k8s::addYamlIndent(mainText);
  return 0;
}
