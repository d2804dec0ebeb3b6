// Catalogue of the "base" group of system services: the one data table that
// feeds both the services manager and the install help's list of services an
// administrator may switch on and off.
#pragma once

#include <string>
#include <vector>

#include "systemservices/catalogue.h"

namespace systemservices {

// Row of the base catalogue named `name`, or nullptr.
const ServiceInfo* FindBaseService(const std::string& name);

// The install help's list: base::GetNonCriticalServices.
using base::GetNonCriticalServices;

}  // namespace systemservices
