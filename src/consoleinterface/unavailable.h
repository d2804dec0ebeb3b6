// The error a flow returns while this build does not contain it.
#pragma once

#include "util/error.h"

namespace consoleinterface {

// "функция недоступна в этой сборке"
util::Error ErrUnavailable();

}  // namespace consoleinterface
