#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "clusterconfig/ingress.h"
#include "clusterconfig/lb_nodes.h"
#include "util/format.h"

namespace clusterconfig {

namespace {

std::vector<HANodes> NodesOf(const std::vector<nodeconfig::ClusterNode>& nodes) {
  std::vector<HANodes> out;
  for (const auto& n : nodes) out.push_back({n.Hostname, DottedAddress(n)});
  return out;
}

util::Error WriteFile(const std::string& path, const std::string& data, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return util::Errorf("open %s: %s", path, std::strerror(errno));
  util::Error err;
  if (::fchmod(fd, mode) != 0) err = util::Errorf("chmod %s: %s", path, std::strerror(errno));
  size_t done = 0;
  while (!err && done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = util::Errorf("write %s: %s", path, std::strerror(errno));
    else done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && !err) err = util::Errorf("close %s: %s", path, std::strerror(errno));
  return err;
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
  if (c.ServicesConfig.DeployKeepalived && c.ServicesConfig.IngressKeepalived) return {};
  const std::string path = GetHAProxyConfigFilepath(c);
  if (auto err = WriteFile(path, GenerateHAProxyConfig(c), 0644)) return err;
  std::fputs(util::Sprintf("Для настройки внешнего балансировщика HAProxy можете использовать пример конфигурации %s\n",
                           path).c_str(),
             out);
  return {};
}

}  // namespace clusterconfig
