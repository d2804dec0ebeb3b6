#include "systemservices/values.h"

namespace systemservices::values {

Generator Find(std::string_view) { return nullptr; }

}  // namespace systemservices::values
