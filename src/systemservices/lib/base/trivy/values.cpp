/*
 * Generates the ordan-scanner values: where the vulnerability database comes from and which
 * registries are mirrored.
 */
#include "systemservices/lib/generators.h"
#include "systemservices/lib/values_yaml.h"
#include "util/build_settings.h"

namespace systemservices::lib::base::trivy {

util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p) {
  if (!p) return util::Error::New("invalid params");
  // The default registry uses the built-in database repository.
  Value trivy = Value::Map({{"dbRepository", Value::Text(settings::kVulnDbRepository)}});
  // A mirror registry serves the database and stands in for the default registry.
  if (!p->IsDefaultRepo()) {
    const std::string registry = p->GetSystemRegistry();
    // For a mirror this replaces the whole map, so the built-in repository is dropped. The
    // database is then read from <registry>/trivy-db, and the default registry is mapped to the
    // mirror.
    trivy = Value::Map({
        {"dbRepository", Value::Text(registry + "/trivy-db")},
        {"dbRepositoryInsecure", Value::Bool(true)},
        {"insecureRegistries", Value::Map({
                                   {"mirrorOrdanRegistry", Value::Text(registry)},
                                   {"mainOrdanRegistry", Value::Text(settings::kDefaultRegistry)},
                               })},
        {"registry", Value::Map({{"mirror", Value::Map({{settings::kDefaultRegistry, Value::Text(registry)}})}})},
    });
  }
  // The settings are nested under a single "trivy" key.
  return EncodeValues(Value::Map({{"trivy", trivy}}));
}

}  // namespace systemservices::lib::base::trivy
