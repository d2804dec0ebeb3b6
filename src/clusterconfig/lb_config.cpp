/*
 * Turns the cluster into an HAProxy record (name, VIPs, keepalived flags, master and worker
 * hostnames with addresses). It renders that record and writes it as an example file in the work
 * directory for an external balancer.
 */
#include "clusterconfig/ingress.h"
#include "util/file.h"
#include "util/format.h"

namespace clusterconfig {

namespace {

std::vector<HANodes> NodesOf(const std::vector<nodeconfig::ClusterNode>& nodes) {
  std::vector<HANodes> out;
  for (const auto& n : nodes) out.push_back({n.Hostname, n.GetAddress()});
  return out;
}

}  // namespace

HAProxy BuildHAProxy(Cluster& c) {
  HAProxy h;
  h.Name = c.GetClusterName();
  h.APIVIP = c.GetClusterEndpointIP();
  h.IngressVIP = c.ServicesConfig.IngressVIP;
  h.UseKubeAPI = c.ServicesConfig.DeployKeepalived;
  h.UseIngress = c.ServicesConfig.IngressKeepalived;
  h.Masters = NodesOf(c.MasterNodes);
  h.Workers = NodesOf(c.WorkerNodes);
  return h;
}

std::string GenerateHAProxyConfig(Cluster& c) { return RenderHAProxyConfig(BuildHAProxy(c)); }

std::string GetHAProxyConfigFilepath(const Cluster& c) { return JoinPath(c.GetWorkDir(), HAProxyConfigFileName); }

util::Error SaveHAProxyConfig(Cluster& c, std::FILE* out) {
  // With both keepalived flags set, the rendered text would hold only its header, so no file is
  // written. A dry run also writes nothing.
  if (c.DryRun || (c.ServicesConfig.DeployKeepalived && c.ServicesConfig.IngressKeepalived)) return {};
  const std::string path = GetHAProxyConfigFilepath(c);
  if (auto err = util::WriteFileAtomic(path, GenerateHAProxyConfig(c), 0644)) return err;
  // The path is printed only after the file has been written.
  std::fputs(util::Sprintf("Для настройки внешнего балансировщика HAProxy можете использовать пример конфигурации %s\n",
                           path).c_str(),
             out);
  return {};
}

}  // namespace clusterconfig
