/*
 * Turns the command-line options, read through the configuration store, into a cluster record for
 * the install and remove commands. Install parsing starts from a fresh record and applies the
 * options shared by every install command. It then applies the control-plane shape, the nodes and
 * the subnets, and finally a table of optional text options, each passed to its setter only when
 * it is not empty. Remove parsing instead loads the record saved in the work directory and lays
 * the logger, dry-run and SSH options over it. CheckWorkdir gives both paths an absolute work
 * directory.
 */
#include "consoleinterface/flags.h"

#include <functional>
#include <vector>

#include "clusterconfig/cluster_file_io.h"
#include "clusterconfig/inventory.h"
#include "cmd/config_store.h"
#include "consoleinterface/binary_version.h"
#include "util/format.h"

namespace consoleinterface {

using clusterconfig::Cluster;

namespace {

// An optional text option and the setter its non-empty value goes through.
struct flagToParse {
  // The option's name in the configuration store, also quoted in the error when its setter fails.
  const char* flagName;
  // A non-empty error from the setter stops ParseInstallClusterFlags.
  std::function<util::Error(Cluster&, const std::string&)> setFunc;
};

}  // namespace

void ParseGenericInstallFlags(Cluster& c) {
  c.InitLogger(cmd::GetBool("debug"), cmd::GetBool("quiet"));
  c.DryRun = cmd::GetBool("dry-run");
  c.SSHUser = cmd::GetString("ssh-user");
  // No key, or one that cannot be read: the run goes on and the questionnaire asks
  // for a key while SSHPrivateKey is empty.
  (void)c.SetSSHPrivateKey(cmd::GetString("ssh-private-key"));
  c.SkipNodeCheck = cmd::GetBool("skip-check");
  c.SELinuxEnabled = cmd::GetBool("selinux");
  // Only a build typed exactly "release" overwrites the services' release version with the
  // binary's own; any other build leaves the record's value as it was.
  if (OrdctlBinaryBuildType == "release") c.ServicesConfig.OrdanReleaseVersion = OrdctlBinaryVersion;
}

clusterconfig::ControlplaneType ParseHaType(const std::string& haType) {
  return haType == "single" ? clusterconfig::ControlplaneType::SingleNode
                            : clusterconfig::ControlplaneType::HighlyAvailable;
}

util::Expected<Cluster> ParseInstallClusterFlags(bool interactive) {
  Cluster c = clusterconfig::NewClusterConfig();
  ParseGenericInstallFlags(c);
  // In interactive mode the error is dropped, and getClusterName asks for a name when the record
  // holds none.
  if (auto err = c.SetClusterName(cmd::GetString("cluster-name")); err && !interactive)
    return util::Errorf("ошибка проверки параметра cluster-name: %w", err);

  // Both set the expected number of masters in the service parameters too.
  if (ParseHaType(cmd::GetString("ha-type")) == clusterconfig::ControlplaneType::SingleNode)
    c.SetControlplaneSingleNode();
  else
    c.SetControlplaneHighlyAvailable();
  c.ServicesConfig.DeployKeepalived = !cmd::GetBool("use-external-kubeapi-lb");
  c.ServicesConfig.IngressKeepalived = !cmd::GetBool("use-external-ingress-lb");
  c.SkipNodeCheck = cmd::GetBool("skip-check");

  clusterconfig::AddNodes(c, cmd::GetStringSlice("master-nodes"), nodeconfig::NodeTypeMaster,
                          nodeconfig::NodeStateNotInCluster);
  clusterconfig::AddNodes(c, cmd::GetStringSlice("worker-nodes"), nodeconfig::NodeTypeWorker,
                          nodeconfig::NodeStateNotInCluster);

  // Both subnets are checked in interactive mode too, because no questionnaire step asks for them.
  if (auto err = c.SetPodSubnet(cmd::GetString("pod-subnet")))
    return util::Errorf("ошибка проверки параметра pod-subnet: %w", err);
  if (auto err = c.SetServiceSubnet(cmd::GetString("service-subnet")))
    return util::Errorf("ошибка проверки параметра service-subnet: %w", err);

  // The setters run in table order, and the first failure names its flag: an invalid registry next
  // to a valid api-endpoint returns "ошибка проверки параметра registry: ...".
  const std::vector<flagToParse> optional = {
      {"api-endpoint", [](Cluster& r, const std::string& v) { return r.SetClusterEndpoint(v); }},
      {"registry", [](Cluster& r, const std::string& v) { return r.SetSystemRegistry(v); }},
      {"timezone", [](Cluster& r, const std::string& v) { return r.SetTimeZone(v); }},
      {"ntp-servers",
       [](Cluster& r, const std::string& v) {
         // SetNTPServers reports nothing, so this entry always succeeds.
         r.SetNTPServers(v);
         return util::Error();
       }},
      {"monitoring-endpoint", [](Cluster& r, const std::string& v) { return r.SetRemoteMonitoringEndpoint(v); }},
  };
  for (const auto& f : optional) {
    const std::string value = cmd::GetString(f.flagName);
    if (value.empty()) continue;
    if (auto err = f.setFunc(c, value)) return util::Errorf("ошибка проверки параметра %s: %w", f.flagName, err);
  }
  c.SELinuxEnabled = cmd::GetBool("selinux");
  return c;
}

// An explicit workdir ignores clusterName; otherwise the current directory /home/u and the cluster
// "prod" give /home/u/.prod, and the current directory is read before the name is checked.
util::Expected<std::string> CheckWorkdir(const std::string& workdir, const std::string& clusterName) {
  if (!workdir.empty()) {
    auto abs = clusterconfig::GetAbsolutePath(workdir);
    if (!abs) return util::Errorf("ошибка проверки параметра workdir: %w", abs.error());
    return *abs;
  }
  auto cwd = clusterconfig::CurrentDir();
  if (!cwd) return util::Errorf("ошибка получения рабочей директории: %w", cwd.error());
  if (clusterName.empty()) return util::Error::New("должен быть задан параметр cluster-name");
  return clusterconfig::JoinPath(*cwd, "." + clusterName);
}

util::Expected<Cluster> ParseFromGenericRemoveFlags() {
  const std::string workdir = cmd::GetString("workdir");
  // The remove path has no cluster name to build a directory from, so an empty workdir is refused
  // here and CheckWorkdir is passed "".
  if (workdir.empty()) return util::Error::New("workdir не может быть пустым");
  auto dir = CheckWorkdir(workdir, "");
  if (!dir) return util::Errorf("ошибка проверки параметра workdir: %w", dir.error());
  auto c = clusterconfig::ClusterConfigFromFile(*dir);
  if (!c) return util::Errorf("ошибка чтения конфигурации кластера: %w", c.error());
  // The options of this run replace whatever the saved record held for the logger, dry run and SSH
  // user.
  c->InitLogger(cmd::GetBool("debug"), cmd::GetBool("quiet"));
  c->DryRun = cmd::GetBool("dry-run");
  c->SSHUser = cmd::GetString("ssh-user");
  const std::string key = cmd::GetString("ssh-private-key");
  // Unlike install, a key that cannot be read is an error here, because no questionnaire follows
  // to ask for another one.
  if (auto err = c->SetSSHPrivateKey(key))
    return util::Errorf("ошибка чтения приватного ssh-ключа по пути %s: %w", key, err);
  return c;
}

}  // namespace consoleinterface
