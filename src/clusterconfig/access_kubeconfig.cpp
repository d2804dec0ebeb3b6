// The administrator's kubeconfig made on the bootstrap node.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "clusterconfig/access.h"
#include "clusterconfig/cluster_paths.h"
#include "util/file.h"
#include "util/format.h"
#include "util/text.h"

namespace clusterconfig {

namespace {

bool HasErrorText(const std::string& output) { return output.find("error") != std::string::npos; }

std::optional<std::string> ReadLocal(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

}  // namespace

util::Error GetOrCreateAdminUserConfigFile(Cluster& c, const util::Context& ctx, const std::string& user,
                                           const std::string& role, const std::string& path) {
  nodeconfig::ClusterNode* node = GetBootstrapNode(c);
  if (!node) return util::Error::New("ошибка получения bootstrap-узла для инициализации кластера");
  auto exec = node->Exec();

  auto created = exec->ExecuteShellCommand(
      ctx, util::Sprintf("sudo kubeadm kubeconfig user --client-name=%s --config %s", util::ShellQuote(user),
                         util::ShellQuote(NodeKubeadmConfigPath)));
  // The output is the kubeconfig itself, private key included: success is the exit
  // status (the host's error carries the command's standard error, never its output),
  // and the output goes into no message. Its text is the user's: a cluster or an
  // endpoint named with "error" in it is no failure.
  if (created.error) return util::Errorf("ошибка создания пользователя %s: %w", user, created.error);
  if (util::TrimSpace(created.output).empty())
    return util::Errorf("ошибка создания пользователя %s: %w", user, util::Error::New("команда не вывела kubeconfig"));

  auto bound = exec->ExecuteShellCommand(
      ctx, util::Sprintf("sudo kubectl create clusterrolebinding %s --clusterrole=%s --user=%s --kubeconfig=%s",
                         util::ShellQuote("rb-" + role + "-" + user), util::ShellQuote(role), util::ShellQuote(user),
                         util::ShellQuote(NodeAdminKubeconfigPath)));
  if (bound.error || HasErrorText(bound.output)) {
    util::Error cause = bound.error ? bound.error : util::Error::New("вывод команды содержит \"error\"");
    return util::Errorf("ошибка создания Cluster role binding на роль %s для пользователя %s: %w, %v", role, user,
                        cause, bound.output);
  }

  // Holds the user's private key: 0600 whatever an earlier file had.
  if (auto err = util::WriteFileAtomic(path, created.output, 0600, util::ExistingMode::Replace))
    return util::Errorf("ошибка сохранения конфигурации пользователя по пути %s: %w", path, err);
  return {};
}

std::string GetClusterClientConfigFilepath(const Cluster& c) {
  return JoinPath(c.GetWorkDir(), ClusterAdminConfigFileName);
}

util::Expected<std::string> GetClusterClientConfig(Cluster& c) {
  std::string path = GetClusterClientConfigFilepath(c);
  if (auto data = ReadLocal(path)) return *data;
  if (auto err = GetOrCreateAdminUserConfigFile(c, c.GetContext(), ClusterAdminUserName, ClusterAdminRoleName, path))
    return util::Errorf("ошибка создания конфигурации для подключения к кластеру: %w", err);
  if (auto data = ReadLocal(path)) return *data;
  return util::Error::New("не могу прочитать файл с конфигурацией подключения к кластеру");
}

}  // namespace clusterconfig
