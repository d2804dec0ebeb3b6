/*
 * Prepares the installer's host as a node template. A throwaway cluster description with fixed
 * time zone, SELinux flag, release version and system registry feeds the node agent's setup. The
 * node is then inspected and added to the description as a worker, the agent applies the generated
 * configuration once or twice, and the machine's identity is wiped. The helpers discard each shell
 * command's result, so one failing command never stops the rest.
 */
#include "template/template.h"

#include <vector>

#include "clusterconfig/cluster.h"
#include "clusterconfig/nci.h"
#include "nodeconfig/ordd_package.h"
#include "util/format.h"
#include "util/interrupt.h"

namespace template_ {

namespace {

// Exact, case-sensitive membership test of value against a short list of literals.
bool OneOf(const std::string& value, std::initializer_list<const char*> set) {
  for (const char* s : set)
    if (value == s) return true;
  return false;
}

// Runs the commands in order over the given host; a failing command does not stop the next one.
void RunIgnoringResults(const util::Context& ctx, hostinterface::HostExec& host,
                        const std::vector<std::string>& commands) {
  for (const auto& command : commands) (void)host.ExecuteShellCommand(ctx, command);
}

}  // namespace

void purgeCloudInitDeb(const util::Context& ctx, hostinterface::HostExec& host) {
  RunIgnoringResults(ctx, host, {"apt purge cloud-init -y", "rm -rf /etc/cloud"});
}

void cleanTemplate(const util::Context& ctx, const std::string& operatingSystem, hostinterface::HostExec& host) {
  if (OneOf(operatingSystem, {"astra", "debian", "ubuntu"})) {
    RunIgnoringResults(ctx, host,
                       {"cloud-init clean --logs --machine-id", "rm /var/lib/dhcp/dhclient.*",
                        "echo -n > /etc/machine-id", "rm /var/lib/dbus/machine-id",
                        "ln -s /etc/machine-id /var/lib/dbus/machine-id"});
  } else if (OneOf(operatingSystem, {"ol", "rhel", "rocky"})) {
    RunIgnoringResults(ctx, host,
                       {"cloud-init clean --logs", "echo -n > /etc/machine-id", "rm -f /var/lib/dbus/machine-id",
                        "ln -s /etc/machine-id /var/lib/dbus/machine-id"});
  } else {
    RunIgnoringResults(ctx, host, {"cloud-init clean --logs", "echo -n > /etc/machine-id"});
  }
}

util::Error PrepareTemplateHost(nodeconfig::ClusterNode& node, const std::string& registry, bool selinux,
                                const std::string& version, const nodeconfig::StatusPolling& polling) {
  util::Context ctx = util::RootContext();
  clusterconfig::Cluster cluster = clusterconfig::NewClusterConfig();
  cluster.TimeZone = "Etc/UTC";
  cluster.SELinuxEnabled = selinux;
  cluster.ServicesConfig.OrdanReleaseVersion = version;
  // The registry is set and checked before anything is installed, so a bad registry fails without
  // touching the machine.
  if (auto err = cluster.SetSystemRegistry(registry)) return util::Errorf("ошибка установки системного реестра: %w", err);
  if (auto err = nodeconfig::CheckOrddRegistry(cluster.GetSystemRegistry())) return err;
  // Every step on the template machine over one connection.
  const auto held = node.Exec()->HoldConnection();

  // Installs the agent for the same version and registry that are recorded in the cluster
  // description.
  if (auto err = node.DeployOrddPackage(ctx, version, cluster.GetSystemRegistry()))
    return util::Errorf("не удалось установить модуль управления конфигурацией: %w", err);
  auto exec = node.Exec();
  (void)exec->ExecuteShellCommand(ctx, "sudo mkdir -p /etc/ordd");
  if (auto err = node.GetNodeInfo(ctx)) return util::Errorf("не удалось получить информацию об узле: %w", err);
  if (auto err = node.Check(false)) return util::Errorf("ошибка проверки узла: %w", err);
  // A deep copy, not the node itself, is stored in the description, so later changes to node do
  // not alter it.
  cluster.WorkerNodes.push_back(node.DeepCopy());

  const std::string& os = node.OperatingSystem;
  // The distribution's own cloud-init goes first, so the baseline installs the platform's build.
  if (OneOf(os, {"astra", "Astra Linux (Orel)", "debian", "ubuntu"})) purgeCloudInitDeb(ctx, *exec);

  // Two passes on "debian" and "redos", one elsewhere; each pass rebuilds the document from the
  // same description.
  const int passes = OneOf(os, {"debian", "redos"}) ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    // A fresh document each time; one that cannot be built is refused by the agent step.
    const std::string config = clusterconfig::GetNCIForTemplate(cluster, node).value_or("");
    if (auto err = node.PrepareNodeWithORDD(ctx, config, polling))
      return util::Errorf("не удалось подготовить узел: %w", err);
  }
  // Cleaning runs only after all passes succeeded; a failing pass returns before the machine is
  // wiped.
  cleanTemplate(ctx, os, *exec);
  return {};
}

}  // namespace template_
