// remove cluster: the record from the work directory, the nodes from the running
// cluster, the description, the administrator's confirmation, and the removal.
#include <unistd.h>

#include <cerrno>

#include "clusterconfig/access.h"
#include "clusterconfig/destroy.h"
#include "clusterconfig/inventory.h"
#include "cmd/config_store.h"
#include "cmd/errors.h"
#include "consoleinterface/ask.h"
#include "consoleinterface/flags.h"
#include "consoleinterface/flows.h"
#include "prompt/prompt.h"
#include "util/format.h"

namespace consoleinterface {

using clusterconfig::Cluster;

namespace {

using cmd::errNotConfirmed;

void Info(const Cluster& c, const std::string& msg) {
  if (c.LoggerProxy) c.LoggerProxy->Info(msg);
}

// Nothing when the removal may go ahead, errNotConfirmed when the administrator said
// no, another error otherwise.
util::Error getRemoveConfirmation() {
  if (cmd::GetBool("force")) return {};
  if (cmd::GetBool("quiet"))
    return util::Error::New("необходимо подтверждение удаления кластера, добавьте параметр --force=true");
  prompt::Select question;
  question.label = "Удалить кластер:";
  question.items = {"Да", "Нет"};
  auto choice = askSelectUntilSuccess(question);
  if (!choice) return choice.error();  // Ctrl+C: cmd::ErrSigInt
  return *choice == 0 ? util::Error() : errNotConfirmed;
}

// The nodes to remove. A cluster whose administrator's kubeconfig was never written
// is one whose installation stopped before it could use the cluster's API (during
// `kubeadm init` or before): kubeadm can only have run on the first master then, and
// the nodes are those the installation recorded in the cluster file. Otherwise they
// are the running cluster's.
util::Error FindNodes(Cluster& c) {
  const std::string kubeconfig = clusterconfig::GetClusterClientConfigFilepath(c);
  const bool recorded = !c.Nodes.Masters.empty() || !c.Nodes.Workers.empty();
  if (!recorded || ::access(kubeconfig.c_str(), F_OK) == 0 || errno != ENOENT)
    return clusterconfig::UpdateNodesState(c);
  Info(c, util::Sprintf("Файл %s не найден: установка кластера не была завершена, удаляются узлы, "
                        "заданные при установке",
                        kubeconfig));
  clusterconfig::AddNodes(c, c.Nodes.Masters, nodeconfig::NodeTypeMaster, nodeconfig::NodeStateReady);
  clusterconfig::AddNodes(c, c.Nodes.Workers, nodeconfig::NodeTypeWorker, nodeconfig::NodeStateReady);
  return {};
}

}  // namespace

util::Error RemoveClusterFlow() {
  auto parsed = ParseFromGenericRemoveFlags();
  if (!parsed) return util::Errorf("некорректные параметры: %w", parsed.error());
  Cluster& c = *parsed;
  if (auto err = FindNodes(c)) return util::Errorf("ошибка получения состояния узлов в кластере: %w", err);

  Info(c, "Удаление кластера и зачистка узлов.");
  if (auto err = c.OutputToLogClusterDescription()) return err;
  if (c.DryRun) {
    Info(c, "Для удаления кластера выполните команду с параметром --dry-run=false");
    return {};
  }

  util::Error confirmation = getRemoveConfirmation();
  if (confirmation == errNotConfirmed) {
    Info(c, "Операция не подтверждена. ");
    return {};
  }
  if (confirmation) return confirmation;

  Info(c, "Удаление кластера...");
  if (auto err = clusterconfig::Destroy(c)) return util::Errorf("невозможно удалить кластер: %w", err);
  Info(c, "Успешно.");
  return {};
}

}  // namespace consoleinterface
