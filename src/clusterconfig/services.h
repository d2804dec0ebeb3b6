// The platform's start-up in a new cluster: the services manager of the record, the
// init Job with its values ConfigMap, the removal of kube-proxy, the deployment of the
// base and management service groups, and the wait for the services to report ready.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "clusterconfig/cluster.h"
#include "k8s/poll.h"
#include "k8s/wait.h"
#include "systemservices/services_manager.h"
#include "util/error.h"

namespace clusterconfig {

// The init values ConfigMap and the init Job, both in "kube-system".
inline constexpr const char* InitNamespace = "kube-system";
inline constexpr const char* InitConfigMapName = "ordan-init-config";
inline constexpr const char* InitJobName = "ordan-init-job";
// The Job's own label (empty value); the Job runner finds the Job by it.
inline constexpr const char* InitJobLabel = "ordan.example/init";
inline constexpr const char* InitContainerName = "ordan-init";
// Repository of the init image under the built-in default registry.
inline constexpr const char* InitImageRepository = "ordan-install";
inline constexpr const char* KubeProxyDaemonSetName = "kube-proxy";
// Printed state of a ready service: its mode is "absent", or it is deployed.
inline constexpr const char* ServiceStateAbsent = "отсутствует";
inline constexpr const char* ServiceStateDeployed = "развернут";

// Settings of RunInit; the defaults are the production values.
struct InitRun {
  int ConfigMapAttempts = 10;
  // Pause after a failed ConfigMap attempt.
  std::chrono::milliseconds ConfigMapRetryPause = std::chrono::seconds(1);
  k8s::Sleeper* Sleeper = nullptr;  // nullptr = real time
  std::chrono::milliseconds JobTimeout = std::chrono::seconds(900);
  k8s::WatchWaitOptions Watch;
  std::FILE* Out = stdout;  // the console messages
};

// Settings of WaitSystemServicesReady beyond its arguments.
struct ServicesWait {
  k8s::WatchWaitOptions Watch;
  std::FILE* Out = stdout;  // the status lines
};

// The record's services manager: made on the first call with the four catalogues and
// the record's ServicesConfig, kept in Cluster::systemServices; every call hands it the
// record's current cluster client (none before the client is set up).
systemservices::ServicesManager& GetServiceHandler(Cluster& c);

// Components version: ServicesConfig.OrdanReleaseVersion, else the program's own.
std::string GetComponentsVersion(const Cluster& c);
// "<default registry>/ordan-install:<components version>"
std::string GetInitImage(const Cluster& c);

// The init values ConfigMap: the values of ordan-networking, ordan-node-config and
// ordan-services, one key each.
util::Expected<nlohmann::json> BuildInitConfigMap(Cluster& c);
// The init Job running the init image on a control-plane node.
nlohmann::json BuildInitJob(const Cluster& c);

// Creates the values ConfigMap (attempts as `run` says; an existing one is fine), deletes
// kube-proxy, starts the init Job (an existing one is fine) and waits for it to complete.
// A dry run does nothing.
util::Error RunInit(Cluster& c, const InitRun& run = {});
// Deletes the DaemonSet kube-proxy of "kube-system" when it exists.
util::Error EnsureKubeProxyIsAbsent(Cluster& c);

// Changes the base services' modes from the administrator's lists: a list that is empty
// or holds "default" changes nothing; "all" enables every base service, or disables
// every non-critical one. Failures are logged, not returned.
void SetBaseServicesList(Cluster& c, const std::vector<std::string>& enabled,
                         const std::vector<std::string>& disabled);

// Writes one OrdanServiceConfig per service of the "base" ("mgmt") group; a dry run
// writes nothing.
util::Error SetupBaseServices(Cluster& c, std::FILE* out = stdout);
util::Error SetupMgmtServices(Cluster& c, std::FILE* out = stdout);

// Watches the OrdanServiceConfig resources until every awaited service (the critical
// ones with `onlyCritical`, else all; of "base", and of "mgmt" too with `management`)
// reported ready, printing one line per service as it comes; fails once `timeout` passed.
// The watch is set up again whenever the server ends it. A dry run waits for nothing.
util::Error WaitSystemServicesReady(Cluster& c, std::chrono::milliseconds timeout, bool onlyCritical,
                                    bool management, const ServicesWait& wait = {});

// The mode of a service of any group ("absent" for an unknown name).
systemservices::Mode GetComponentMode(Cluster& c, const std::string& name);
// The non-critical base services, hidden ones included.
std::vector<std::string> GetBaseNonCriticalComponentsList(Cluster& c);

}  // namespace clusterconfig
