/*
 * Generates the ordan-services repository configuration from the system registry.
 */
#include "systemservices/lib/generators.h"
#include "systemservices/lib/values_yaml.h"

namespace systemservices::lib::base::ordan_services {

util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p) {
  if (!p) return util::Error::New("invalid params");
  const Value doc = Value::Map({
      {"ordanrepoconfig", Value::Map({
                              {"registry", Value::Text(p->GetSystemRegistry())},
                              {"insecure", Value::Text(p->IsDefaultRepo() ? "false" : "true")},
                          })},
  });
  return EncodeValues(doc);
}

}  // namespace systemservices::lib::base::ordan_services
