/*
 * Registers remove cluster, which deletes a cluster and cleans up its nodes. It declares no
 * options of its own. PreRun binds the seven options of the remove group by name, and Run calls
 * the remove flow and wraps its error.
 */
#include "cmd/commands.h"
#include "util/format.h"

namespace cmd {

void AddRemoveClusterCommand(Command& remove, const Env& env) {
  auto c = std::make_unique<Command>();
  c->Use = "cluster";
  c->Short = "Удаление кластера платформы Ордан";
  c->Long = "Удаление кластера и зачистка узлов";
  c->Example =
      "  # Удалить кластер\n"
      "  ordctl remove cluster --ssh-user=root --ssh-private-key=/root/.ssh/id_rsa --workdir=./.mycluster/\n"
      "\n"
      "  # Удалить кластер без запроса подтверждения\n"
      "  # Если не будет --force, система уточнит намерение администратора. \n"
      "  # При добавлении флага --debug будет прописан полный лог.\n"
      "  # При добавлении флага --quiet  лог не будет прописан.\n"
      "  ordctl remove cluster --ssh-user=root --ssh-private-key=/root/.ssh/id_rsa --workdir=./.mycluster/ --force";
  c->PreRun = [](Command& self, const std::vector<std::string>&) -> util::Error {
    // BindFlags skips any name that LookupFlag cannot find, so a name it does not find is left
    // unbound without any error.
    BindFlags(self, {"ssh-user", "ssh-private-key", "workdir", "dry-run", "debug", "quiet", "force"});
    return {};
  };
  auto flow = env.flows.RemoveCluster;
  c->Run = [flow](Command&, const std::vector<std::string>&) -> util::Error {
    if (auto err = flow()) return util::Errorf("ошибка удаления кластера %w", err);
    return {};
  };
  remove.AddCommand(std::move(c));
}

}  // namespace cmd
