// The one rule for writing texts as YAML scalars.
#pragma once

#include <string_view>

namespace util {

// True when a plain scalar with this text would not read back as the same string:
// the empty text, null, a YAML 1.1 boolean (yes, off, y ...), an integer or float of
// YAML 1.1 or 1.2 (octal, 0x/0o/0b, base 60, .inf, digits with "_"), a timestamp, the
// merge key "<<", or a number as the Go YAML reader of the Kubernetes API machinery
// takes it. Such texts are written double-quoted.
bool YamlNeedsQuotes(std::string_view s);

}  // namespace util
