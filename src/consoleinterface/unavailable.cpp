/*
 * Builds the error a flow returns when its function is absent from this build.
 */
#include "consoleinterface/unavailable.h"

namespace consoleinterface {

util::Error ErrUnavailable() { return util::Error::New("функция недоступна в этой сборке"); }

}  // namespace consoleinterface
