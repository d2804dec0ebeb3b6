/*
 * Asks the operator at the console for the cluster settings that the command-line options left
 * open. getInteractiveClusterParams runs a fixed sequence of steps over one record. Most steps
 * return at once when the record or an option already holds their value, and the first error stops
 * the sequence. Answers go through the ask loops, so a rejected answer is asked for again, while
 * an interrupt or the end of input ends the run. Order matters: the key list names the SSH user,
 * masters must exist before a bootstrap node is chosen, and the API step compares the endpoint
 * with that node's address.
 */
#include "consoleinterface/questionnaire.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#include "clusterconfig/cluster_net.h"
#include "clusterconfig/cluster_paths.h"
#include "cmd/config_store.h"
#include "consoleinterface/ask.h"
#include "util/file.h"
#include "util/format.h"
#include "util/text.h"
#include "validator/ipaddr.h"
#include "validator/validator.h"

namespace consoleinterface {

using clusterconfig::Cluster;

namespace {

// Item texts of the selection lists. The code reads only the chosen index, so kYes and kSingleNode
// must stay first in their lists.
constexpr const char* kYes = "Да";
constexpr const char* kNo = "Нет";
constexpr const char* kOtherKeyPath = "указать другой путь к файлу";
constexpr const char* kSingleNode = "Одноузловой";
constexpr const char* kHighlyAvailable = "Высокодоступный";

using Validator = std::function<util::Error(const std::string&)>;

// An answer through a text prompt. Validators that read the input trimmed get the
// answer trimmed too, so what goes on is what they accepted.
util::Expected<std::string> askText(const QuestionnaireIO& io, const std::string& label, const std::string& def,
                                    Validator validate, bool trimmed = false) {
  prompt::Text t{label, def, std::move(validate), io.console};
  auto answer = askPromptStringUntilSuccess(t);
  // Only callers whose validator trims pass trimmed=true; any other answer, such as a path ending
  // in a space, goes on exactly as typed.
  if (answer && trimmed) return util::TrimSpace(*answer);
  return answer;
}

// True for "Да", false for "Нет" (help hidden).
util::Expected<bool> askYesNo(const QuestionnaireIO& io, const std::string& label) {
  // The list opens on "Да", index 0.
  prompt::Select s{label, {kYes, kNo}, true, 0, io.console};
  auto chosen = askSelectUntilSuccess(s);
  if (!chosen) return chosen.error();
  return *chosen == 0;
}

// Names in a directory, in name order ("." and ".." left out).
util::Expected<std::vector<std::string>> ReadDirNames(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return util::ErrnoError("open", dir, errno);
  std::vector<std::string> names;
  // readdir returns NULL both at the end of the directory and on failure, so errno is cleared
  // before each call and only a non-zero value afterwards means failure.
  errno = 0;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  // errno is saved before closedir, which may overwrite it.
  const int err = errno;
  closedir(d);
  if (err != 0) return util::ErrnoError("readdir", dir, err);
  // Sorted because readdir returns names in no particular order; the key list shows them in this
  // order.
  std::sort(names.begin(), names.end());
  return names;
}

// Matches by substring: "id_rsa.pub" and "known_hosts.old" are skipped, while "id_ed25519" and
// "config" are kept.
bool IsKeyCandidate(const std::string& name) {
  for (const char* skip : {".pub", "authorized_keys", "known_hosts"})
    if (name.find(skip) != std::string::npos) return false;
  return true;
}

// Asked only when the options left no name. An error from SetClusterName ends the questionnaire.
util::Error getClusterName(Cluster& c, const QuestionnaireIO& io) {
  if (!c.GetClusterName().empty()) return {};
  auto name = askText(io, "Введите название кластера", "ordan-cluster", validator::ValidateClusterName, true);
  if (!name) return name.error();
  return c.SetClusterName(*name);
}

util::Error getSSHUser(Cluster& c, const QuestionnaireIO& io) {
  if (!c.SSHUser.empty()) return {};
  auto user = askText(io, "Введите имя пользователя для доступа к узлам кластера", "root", validator::ValidateSSHUser);
  if (!user) return user.error();
  c.SSHUser = *user;
  return {};
}

// Offers no default path. Unlike a key picked from the list, a typed key that cannot be read is
// returned as an error.
util::Error getSSHPrivateKeyPathFromInput(Cluster& c, const QuestionnaireIO& io) {
  if (!c.SSHPrivateKey.empty()) return {};
  auto path = askText(io, "Введите путь к приватному ключу доступа к узлам кластера", "", validator::ValidatePath);
  if (!path) return path.error();
  return c.SetSSHPrivateKey(*path);
}

// Files id_rsa, id_rsa.pub and config give the items id_rsa, config and the other-path item.
// Choosing index 2, or finding no candidates at all, leaves the key empty and falls through to the
// typed path.
util::Error getSSHPrivateKeyFromList(Cluster& c, const QuestionnaireIO& io) {
  if (!c.SSHPrivateKey.empty()) return {};
  const std::string home = util::HomeDir();
  if (home.empty())
    return util::Errorf("не могу получить домашнюю директорию пользователя %w",
                        util::Error::New("домашняя директория не задана"));
  const std::string dir = clusterconfig::JoinPath(home, ".ssh");
  auto names = ReadDirNames(dir);
  if (!names) return util::Errorf("не могу прочитать директорию %s %w", dir, names.error());
  std::vector<std::string> candidates;
  for (const auto& n : *names)
    if (IsKeyCandidate(n)) candidates.push_back(n);
  if (!candidates.empty()) {
    std::vector<std::string> items = candidates;
    items.push_back(kOtherKeyPath);
    prompt::Select s{util::Sprintf("Выберите ssh-ключ для подключения к узлам кластера пользователя %s", c.SSHUser),
                     items, true, 0, io.console};
    auto chosen = askSelectUntilSuccess(s);
    if (!chosen) return chosen.error();
    // A key that cannot be read still stays as the chosen path; the nodes' checks report it.
    if (*chosen < candidates.size()) (void)c.SetSSHPrivateKey(clusterconfig::JoinPath(dir, candidates[*chosen]));
  }
  // Returns at once when a listed key was set.
  return getSSHPrivateKeyPathFromInput(c, io);
}

util::Error getClusterHAType(Cluster& c, const QuestionnaireIO& io) {
  // A given --ha-type was already applied by ParseInstallClusterFlags. When the option is empty,
  // parsing has already set the highly available shape, and this question can replace it.
  if (!cmd::GetString("ha-type").empty()) return {};
  prompt::Select s{"Выберите конфигурацию кластера", {kSingleNode, kHighlyAvailable}, true, 0, io.console};
  auto chosen = askSelectUntilSuccess(s);
  if (!chosen) return chosen.error();
  if (*chosen == 0) c.SetControlplaneSingleNode();
  else c.SetControlplaneHighlyAvailable();
  return {};
}

util::Error getMasters(Cluster& c, const QuestionnaireIO& io) {
  if (!c.MasterNodes.empty()) return {};
  // Asks for as many masters as the control-plane shape set; a negative count is read as zero.
  return askNodes(static_cast<unsigned>(std::max(0, c.ServicesConfig.ControlPlaneNodes)), c,
                  nodeconfig::NodeTypeMaster, io);
}

util::Error getAPIVIP(Cluster& c, const QuestionnaireIO& io) {
  nodeconfig::ClusterNode* bootstrap = clusterconfig::GetBootstrapNode(c);
  const std::string bootstrapAddr = bootstrap ? bootstrap->Exec()->GetManagementAddr() : "";
  if (cmd::GetString("api-endpoint").empty()) {
    // A single-node cluster offers the bootstrap node's address as the default endpoint; a highly
    // available one needs a separate address, so no default is offered.
    const std::string def = c.IsControlplaneHighlyAvailable() ? "" : bootstrapAddr;
    auto endpoint = askText(io, "Введите адрес API кластера", def, validator::ValidateNodeAddress, true);
    if (!endpoint) return endpoint.error();
    if (auto err = c.SetClusterEndpoint(*endpoint)) return util::Errorf("ошибка проверки ClusterEndpoint %w", err);
  }
  // The endpoint is kept with its address in normal form ("010.0.0.9" is 10.0.0.9):
  // the master's address is compared in that form too.
  auto normal = [](const std::string& host) {
    auto n = validator::ResolverHost(host);
    return n ? *n : host;
  };
  // An endpoint on the bootstrap node itself needs no keepalived. Any other address asks whether
  // to deploy the internal balancer, even when the endpoint came from --api-endpoint.
  if (normal(bootstrapAddr) == normal(c.GetClusterEndpointAddress())) {
    c.ServicesConfig.DeployKeepalived = false;
    return {};
  }
  auto internal = askYesNo(io, "Использовать внутренний балансировщик кластерного IP");
  if (!internal) return internal.error();
  c.ServicesConfig.DeployKeepalived = *internal;
  return {};
}

util::Error getWorkers(Cluster& c, const QuestionnaireIO& io) {
  if (!c.WorkerNodes.empty()) return {};
  prompt::Text t{"Введите количество рабочих узлов кластера", "", validator::ValidateUInt, io.console};
  // The answer must be below MaxWorkerCount; a larger number is asked for again.
  auto count = askPromptUIntUntilSuccess(t, MaxWorkerCount);
  if (!count) return count.error();
  // Zero workers adds no nodes and skips the node check.
  if (*count == 0) return {};
  if (auto err = askNodes(*count, c, nodeconfig::NodeTypeWorker, io))
    return util::Errorf("ошибка ввода параметров кластера %w", err);
  return {};
}

// The ingress VIP goes into kube-vip's address pool and into host names, so a port
// is refused while it is typed rather than by the ingress check after the prompt.
util::Error ValidateIngressVIP(const std::string& vip) {
  auto normal = clusterconfig::NormalizeIngressVIP(vip);
  // Only the cause is returned, so the prompt prints the underlying reason rather than its
  // wrapper.
  return normal ? util::Error() : normal.error().cause();
}

util::Error getIngress(Cluster& c, const QuestionnaireIO& io) {
  auto& sc = c.ServicesConfig;
  if (cmd::GetBool("use-external-ingress-lb")) {
    sc.IngressKeepalived = false;
  } else {
    auto internal = askYesNo(io, "Использовать внутренний балансировщик для Ingress контроллера");
    if (!internal) return internal.error();
    sc.IngressKeepalived = *internal;
  }
  std::string proposed;
  if (sc.IngressKeepalived) {
    std::string vip = cmd::GetString("ingress-vip");
    if (vip.empty()) {
      auto answer = askText(io, "Введите VIP адрес для Ingress контроллера", "", ValidateIngressVIP);
      if (!answer) return answer.error();
      vip = *answer;
    }
    // Trimmed here because the VIP prompt keeps its answer untrimmed, and the option's value may
    // carry spaces as well.
    sc.IngressVIP = util::TrimSpace(vip);
    proposed = clusterconfig::GenerateOrdanLinkWildcardHostname(sc.IngressVIP);
  }
  std::string domain = cmd::GetString("ingress");
  // The generated wildcard name is offered only when a VIP was set and --ingress was empty.
  // Declining it falls through to typing a domain.
  if (domain.empty() && !proposed.empty()) {
    auto take = askYesNo(io, "Установить DNS имя для Ingress контроллера " + proposed);
    if (!take) return take.error();
    if (*take) domain = proposed;
  }
  if (domain.empty()) {
    auto answer = askText(io, "Введите Wildcard DNS-запись для ingress в формате apps.corporate.domain", "",
                          validator::ValidateIngress);
    if (!answer) return answer.error();
    domain = *answer;
  }
  // The external-balancer argument is the inverse of IngressKeepalived, and io.resolve is passed
  // on for the name checks.
  return clusterconfig::SetIngress(c, domain, sc.IngressVIP, !sc.IngressKeepalived, io.resolve);
}

}  // namespace

// Each address, numbered from 1, is added as its own node as soon as it is typed. CheckNodes then
// checks the whole record, including earlier nodes, once all of them are in. A count of 0 asks for
// nothing and only runs the check.
util::Error askNodes(unsigned count, Cluster& c, const nodeconfig::NodeType& type, const QuestionnaireIO& io) {
  for (unsigned i = 1; i <= count; ++i) {
    auto addr = askText(io, util::Sprintf("Введите адрес для узла %s номер %d", type, i), "",
                        validator::ValidateNodeAddress, true);
    if (!addr) return addr.error();
    clusterconfig::AddNodes(c, {*addr}, type, nodeconfig::NodeStateNotInCluster, io.newHost);
  }
  if (auto err = clusterconfig::CheckNodes(c)) return util::Errorf("ошибка проверки узлов: %w", err);
  return {};
}

util::Error getInteractiveClusterParams(Cluster& c, const QuestionnaireIO& io) {
  using Step = util::Error (*)(Cluster&, const QuestionnaireIO&);
  // A bootstrap node is chosen right after the masters because getAPIVIP reads its address;
  // workers and ingress come last.
  const Step steps[] = {
      getClusterName,
      getSSHUser,
      getSSHPrivateKeyFromList,
      getClusterHAType,
      getMasters,
      [](Cluster& r, const QuestionnaireIO&) { return clusterconfig::SelectBootstrapNode(r); },
      getAPIVIP,
      getWorkers,
      getIngress,
  };
  for (Step step : steps) {
    // The failing step's error is returned unwrapped, and no later step runs.
    if (auto err = step(c, io)) return err;
  }
  return {};
}

}  // namespace consoleinterface
