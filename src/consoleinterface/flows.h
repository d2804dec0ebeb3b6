// Entry points of the flows the command tree runs. Each flow reads its options from
// the configuration store (cmd/config_store.h) and returns its error unwrapped; the
// command wraps it in its own message.
#pragma once

#include <string>

#include "util/error.h"

namespace securitychecks {
struct CheckSettings;
}  // namespace securitychecks

namespace consoleinterface {

// install cluster: a standalone cluster.
util::Error InstallClusterFlow();
// install management: the management cluster.
util::Error InstallManagementFlow();
// install node: worker nodes added to an installed cluster.
util::Error AddNodesToCluster();
// remove cluster: Kubernetes wiped from every node of an installed cluster.
util::Error RemoveClusterFlow();
// check kubebench: the CIS benchmark Job and its report.
util::Error RunKubeBench();
// check kubehunter: the penetration-test Job and its report.
util::Error RunKubeHunter();
// The same with the waits given (the Job's time limit, the client's connection attempts).
util::Error RunKubeBenchWith(const securitychecks::CheckSettings& settings);
util::Error RunKubeHunterWith(const securitychecks::CheckSettings& settings);
// mirror install: the offline mirror on the local or a remote host.
util::Error MirrorInstall();
// template: a VM prepared as a node template.
util::Error PrepareTemplateFlow();
// mirror download, after the command parsed the source URL: sets registryHost (the
// URL's host[:port]) as the system registry of a fresh, empty Cluster, failing with
// "ошибка проверки адреса реестра образов: %w", then downloads source into the
// local directory destination, failing with "ошибка скачивания архива образов: %w".
util::Error MirrorDownload(const std::string& source, const std::string& registryHost,
                           const std::string& destination);

}  // namespace consoleinterface
