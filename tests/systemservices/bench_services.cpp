// Drives the services manager for scripts/bench_services.sh:
//   bench_services KUBECONFIG
// Builds the catalogue, generates the values and deploys the "base" group of a
// single-node cluster on the default registry through one client made from the
// kubeconfig. Prints the wall time in seconds of the deployment.
#include <chrono>
#include <cstdio>

#include "k8s/client.h"
#include "k8s/rest_config.h"
#include "systemservices/services_manager.h"
#include "util/build_settings.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_services KUBECONFIG\n");
    return 2;
  }
  auto cfg = k8s::RestConfigFromKubeconfigFile(argv[1]);
  if (!cfg) {
    std::fprintf(stderr, "bench_services: %s\n", cfg.error().message().c_str());
    return 1;
  }
  auto client = k8s::Client::New(*cfg);
  if (!client) {
    std::fprintf(stderr, "bench_services: %s\n", client.error().message().c_str());
    return 1;
  }
  systemservices::params::ServiceConfigParams p;
  p.SetClusterTypeStandalone();
  p.ClusterName = "bench";
  p.ControlPlaneNodes = 1;
  p.OrdanReleaseVersion = settings::kOrdctlVersion;
  p.ControlPlaneEndpoint = "10.0.0.10:6443";
  p.PodSubnet = "172.16.0.0/16";
  p.ServiceSubnet = "10.96.0.0/12";
  p.Ingress = "*.apps.bench.example";
  p.SystemRegistry = settings::kDefaultRegistry;

  auto start = std::chrono::steady_clock::now();
  auto manager = systemservices::ServicesManager::New(*client, &p);
  util::Error err = manager.DeployAllServices(util::Context(), systemservices::GroupBase);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (err) {
    std::fprintf(stderr, "bench_services: %s\n", err.message().c_str());
    return 1;
  }
  std::printf("%.4f\n", secs);
  return 0;
}
