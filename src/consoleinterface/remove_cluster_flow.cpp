// Placeholder until the flow is built: this file is replaced by the flow itself.
#include "consoleinterface/flows.h"
#include "consoleinterface/unavailable.h"

namespace consoleinterface {

util::Error RemoveClusterFlow() { return ErrUnavailable(); }

}  // namespace consoleinterface
