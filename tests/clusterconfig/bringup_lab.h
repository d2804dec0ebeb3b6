// A cluster record made from lab nodes the way the install flow makes it, and the
// install pipeline's own operations run on it one after the other with fast polling.
// Shared by the bring-up lab tests and the bring-up benchmark.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "clusterconfig/bringup.h"
#include "clusterconfig/cluster.h"
#include "clusterconfig/ingress.h"
#include "clusterconfig/inventory.h"
#include "clusterconfig/kubeadm.h"
#include "clusterconfig/pipeline.h"
#include "clusterconfig/services.h"
#include "hostremote/remote_linux_host.h"
#include "lab/lab.h"
#include "util/build_settings.h"
#include "util/error.h"
#include "util/format.h"
#include "util/text.h"

namespace bringuplab {

using namespace std::chrono_literals;

// A known-hosts file of this process, removed at exit.
inline const std::string& KnownHostsFile() {
  struct File {
    std::string path;
    File() {
      char tmpl[] = "/tmp/bringup-lab-known-hosts-XXXXXX";
      int fd = mkstemp(tmpl);
      if (fd >= 0) ::close(fd);
      path = tmpl;
    }
    ~File() { ::unlink(path.c_str()); }
  };
  static const File file;
  return file.path;
}

// Options of the API server started by kubeadm init on the bootstrap node.
struct ApiOptions {
  double jobCompleteSeconds = 1;
  double serviceReadySeconds = 0.2;
};

// Brings a node back to what the lab made, with the node agent already installed: no
// cluster, no scripted answers, no recorded calls. `api` goes to the API server that
// a later kubeadm init on the node starts.
inline util::Error ResetNode(const testlab::Node& n, const ApiOptions& api = {}) {
  const std::string options = "jobCompleteSeconds=" + std::to_string(api.jobCompleteSeconds) +
                              "\nserviceReadySeconds=" + std::to_string(api.serviceReadySeconds) + "\n";
  const std::string script =
      "kubeadm reset -f >/dev/null 2>&1; rm -rf /var/lib/ordlab/standin /var/lib/ordlab/kubectl "
      "/var/lib/ordlab/ordd.status.pos /etc/ordd/nci.json && mkdir -p /var/lib/ordlab/standin && "
      "printf '%s\\n' " + util::ShellQuote(settings::kDefaultComponentsVersion) +
      " > /var/lib/ordlab/ordd.installed && printf %s " + util::ShellQuote(options) +
      " > /var/lib/ordlab/standin/fakeapi.options";
  std::string out;
  if (n.Exec(script, &out) != 0) return util::Errorf("сброс узла %s: %s", n.name, out);
  n.ClearCalls();
  return {};
}

// Writes a scripted answer file of a stand-in (standin/NAME) in the node.
inline util::Error Script(const testlab::Node& n, const std::string& name, const std::string& content) {
  std::string out;
  if (n.Exec("printf %s " + util::ShellQuote(content) + " > /var/lib/ordlab/standin/" + name, &out) != 0)
    return util::Errorf("%s на узле %s: %s", name, n.name, out);
  return {};
}

struct Layout {
  std::vector<const testlab::Node*> masters, workers;
  std::string apiVIP;      // highly available layouts: the API endpoint's address
  std::string ingressVIP;  // the --ingress-vip option
  std::string workBase;    // the work directory's base
  bool dryRun = false;
  bool debug = false;
  // false: the nodes' facts only, without the agent's installation check and the host
  // checks (which refuse a node that is a cluster member already)
  bool checkHosts = true;
};

// The flow's steps before the pipeline: options into the record, agent and facts of
// every node with the host checks, the bootstrap master, the work directory.
inline util::Expected<clusterconfig::Cluster> MakeCluster(const testlab::Lab& lab, const Layout& l, std::FILE* out) {
  auto c = clusterconfig::NewClusterConfig();
  c.InitLogger(l.debug, false, out);
  if (auto err = c.SetClusterName("lab")) return err;
  const bool ha = !l.apiVIP.empty();
  if (ha) {
    c.SetControlplaneHighlyAvailable();
  } else {
    c.SetControlplaneSingleNode();
  }
  c.SSHUser = testlab::Lab::kSudoUser;
  c.SSHPrivateKeyData = lab.Ed25519Key();
  c.DryRun = l.dryRun;
  c.ServicesConfig.DeployKeepalived = true;
  c.ServicesConfig.IngressKeepalived = true;
  auto factory = [](const std::string& a, const std::string& u, const std::string& k) -> hostinterface::HostExecPtr {
    return std::make_shared<hostremote::RemoteLinuxHost>(a, u, k, "", KnownHostsFile());
  };
  std::vector<std::string> masters, workers;
  for (const auto* n : l.masters) masters.push_back(n->addr);
  for (const auto* n : l.workers) workers.push_back(n->addr);
  clusterconfig::AddNodes(c, masters, nodeconfig::NodeTypeMaster, nodeconfig::NodeStateNotInCluster, factory);
  clusterconfig::AddNodes(c, workers, nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster, factory);
  if (ha)
    if (auto err = c.SetClusterEndpoint(l.apiVIP)) return err;
  if (auto err = clusterconfig::SetIngress(c, "", l.ingressVIP, false)) return err;
  if (l.checkHosts) {
    if (auto err = clusterconfig::CheckNodes(c)) return err;
  } else {
    for (auto* list : {&c.MasterNodes, &c.WorkerNodes})
      for (auto& node : *list)
        if (auto err = node.GetNodeInfo(c.GetContext())) return err;
  }
  if (auto err = clusterconfig::SelectBootstrapNode(c)) return err;
  if (auto err = c.SetupWorkDir(l.workBase, true)) return err;
  return c;
}

// Polling of the bring-up steps, fast enough for the lab.
struct Fast {
  clusterconfig::PipelineSettings pipeline;
  clusterconfig::ServicesWait wait;
  std::chrono::milliseconds servicesTimeout = 60s;

  explicit Fast(std::FILE* console) {
    pipeline.Out = console;
    pipeline.Status.Interval = 50ms;
    pipeline.Status.Limit = 30s;
    pipeline.Status.ContainerdPause = 0ms;
    pipeline.Client.Interval = 100ms;
    pipeline.Client.Timeout = 30s;
    pipeline.Init.ConfigMapRetryPause = 100ms;
    pipeline.Init.JobTimeout = 60s;
    pipeline.Init.Watch.RetryInterval = 100ms;
    wait.Watch.RetryInterval = 100ms;
    wait.Out = console;
  }
};

// One operation of the install pipeline (or the flow's wait for the services after it),
// and the phase of the bring-up it counts to ("record" for the operations before the
// node work).
struct Step {
  std::string name;
  std::string phase;
  std::function<util::Error()> run;
};

inline std::string PhaseOf(const std::string& operation) {
  static const std::map<std::string, std::string> phases = {
      {"PrepareNodes", "prepare"},     {"BootstrapCluster", "init"},
      {"JoinNodes", "join"},           {"AdjustMasterLabelsAndTaintsToClusterConfig", "join"},
      {"RunInit", "init Job"},         {"SetupIngressVIP", "services"},
      {"SetupBaseServices", "services"}, {"SetupMgmtServices", "services"},
      {"WaitSystemServicesReady", "services"}};
  auto it = phases.find(operation);
  return it != phases.end() ? it->second : "record";
}

// The install pipeline of `install cluster` (the flow's own list of operations), then
// the flow's wait for the critical services.
inline std::vector<Step> Steps(clusterconfig::Cluster& c, const Fast& f) {
  std::vector<Step> steps;
  for (auto& op : clusterconfig::InstallPipeline(c, false, f.pipeline))
    steps.push_back({op.Name, PhaseOf(op.Name), std::move(op.Run)});
  steps.push_back({"WaitSystemServicesReady", PhaseOf("WaitSystemServicesReady"),
                   [&c, &f] { return clusterconfig::WaitSystemServicesReady(c, f.servicesTimeout, true, false, f.wait); }});
  return steps;
}

// The steps up to and including `last`, and those after it.
inline std::vector<Step> Until(std::vector<Step> steps, const std::string& last) {
  auto it = std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.name == last; });
  if (it != steps.end()) steps.erase(it + 1, steps.end());
  return steps;
}
inline std::vector<Step> After(std::vector<Step> steps, const std::string& last) {
  auto it = std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.name == last; });
  steps.erase(steps.begin(), it == steps.end() ? it : it + 1);
  return steps;
}

// Runs the steps until the first failure; `done` hears of each finished step with its
// wall time. Returns the failure and the name of the failed step.
inline util::Error RunSteps(const std::vector<Step>& steps, std::string* failedStep = nullptr,
                            const std::function<void(const Step&, double seconds)>& done = {}) {
  for (const auto& s : steps) {
    const auto start = std::chrono::steady_clock::now();
    util::Error err = s.run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (done) done(s, seconds);
    if (err) {
      if (failedStep) *failedStep = s.name;
      return err;
    }
  }
  return {};
}

}  // namespace bringuplab
