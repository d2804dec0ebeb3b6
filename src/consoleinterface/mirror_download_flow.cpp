// Placeholder until the offline-mirror download is built: this file is replaced by it.
#include "consoleinterface/flows.h"
#include "consoleinterface/unavailable.h"

namespace consoleinterface {

util::Error MirrorDownload(const std::string&, const std::string&, const std::string&) { return ErrUnavailable(); }

}  // namespace consoleinterface
