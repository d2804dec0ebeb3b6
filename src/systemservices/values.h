// Chart values of the system services that generate their own. Each generator
// builds one YAML document from the cluster's shared parameters; some write
// results back into them (host names, generated passwords). A null `p` is the
// "no params" case each generator answers with its own error.
#pragma once

#include <string>
#include <string_view>

#include "systemservices/params/service_config_params.h"
#include "util/error.h"

namespace systemservices::values {

using Generator = util::Expected<std::string> (*)(params::ServiceConfigParams* p);

// The generator of the service named `service`, or nullptr for a service whose
// resource carries no values of its own.
Generator Find(std::string_view service);

}  // namespace systemservices::values
