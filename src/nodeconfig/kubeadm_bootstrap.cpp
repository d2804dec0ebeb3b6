// kubeadm on one node: the configuration and certificates, then init or join.
#include <vector>

#include "nodeconfig/cluster_node.h"
#include "util/format.h"
#include "util/text.h"

namespace nodeconfig {

namespace {

const char kKubeadmConfigPath[] = "/root/kubeadmconfig.yaml";

// Private keys and the configuration (it holds the join token) are readable by root only.
mode_t ModeFor(const std::string& path) { return util::HasSuffix(path, ".key") ? 0600 : 0644; }

}  // namespace

util::Error checkErrorsInResults(const std::string& output) {
  if (output.find("error") != std::string::npos) return util::Errorf("ошибка добавления узла в кластер: %v", output);
  return util::Error();
}

util::Error ClusterNode::BootstrapWithKubeadm(const util::Context& ctx, const std::map<std::string, std::string>* certs,
                                              const std::string& kubeadmConfig) {
  if (kubeadmConfig.empty()) return util::Error::New("пустой файл конфигурации");
  if (!BootstrapNode && certs == nullptr) return util::Error::New("некорректные сертификаты");
  if (BootstrapNode && kubeadmConfig.find("InitConfiguration") == std::string::npos)
    return util::Errorf("некорректная конфигурация: отсутствует блок %s", "InitConfiguration");
  const char* command = BootstrapNode ? "init" : "join";
  auto exec = Exec();
  const auto held = exec->HoldConnection();  // files, kubelet and kubeadm over one connection

  // The configuration and, on a joining master, the shared certificates, all over
  // one connection; the first failure in this order is the one reported.
  std::vector<hostinterface::FileToWrite> files{{kKubeadmConfigPath, kubeadmConfig, 0600}};
  if (Type == NodeTypeMaster && !BootstrapNode)
    for (const auto& [path, content] : *certs) files.push_back({path, content, ModeFor(path)});
  const std::vector<util::Error> written = exec->WriteFiles(ctx, true, files);
  for (size_t i = 0; i < files.size(); ++i) {
    if (i >= written.size())
      return util::Errorf("ошибка записи файла конфигурации по пути %s: %w", files[i].path,
                          util::Error::New("файл не записан"));
    if (written[i])
      return util::Errorf("ошибка записи файла конфигурации по пути %s: %w", files[i].path, written[i]);
  }

  // kubeadm below reports any real problem of the unit.
  (void)exec->ExecuteShellCommands(
      ctx, {"sudo systemctl daemon-reload", "sudo systemctl enable kubelet", "sudo systemctl restart kubelet"});

  auto pull = exec->ExecuteShellCommand(
      ctx, util::Sprintf("sudo /usr/bin/kubeadm config images pull --config %s", kKubeadmConfigPath));
  if (pull.error) return util::Errorf("ошибка подключения к registry: %w", pull.error);
  if (auto err = checkErrorsInResults(pull.output)) return util::Errorf("ошибка подключения к registry: %w", err);

  auto run = exec->ExecuteShellCommand(ctx, util::Sprintf("sudo /usr/bin/kubeadm %s --config %s", command, kKubeadmConfigPath));
  if (run.error) return util::Errorf("ошибка выполнения команды добавления узла в кластер: %w", run.error);
  return checkErrorsInResults(run.output);
}

}  // namespace nodeconfig
