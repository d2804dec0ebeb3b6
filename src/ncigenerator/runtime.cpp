#include "ncigenerator/ncigenerator.h"

namespace ncigenerator {

v1::ContainerRuntimeRegistry createRegistry(const std::string& defaultRegistry, const std::string& registry) {
  v1::ContainerRuntimeRegistry r;
  r.Name = defaultRegistry;
  r.Host = "https://" + registry;
  r.Capabilities = {v1::CapabilityResolve, v1::CapabilityPull};
  return r;
}

v1::ContainerRuntimeConfig GetNCIRuntimeCfg(const std::string& defaultRegistry, const std::string& registry) {
  v1::ContainerRuntimeConfig c;
  c.CgroupDriver = v1::CgroupDriverSystemd;
  // E.g. defaultRegistry "r" gives "r/pause:3.9".
  c.PauseImage = defaultRegistry + "/pause:" + PauseImageTag;
  c.Registries = {createRegistry(defaultRegistry, registry)};
  return c;
}

}  // namespace ncigenerator
