/*
 * Registers the node subcommand under install, which adds worker nodes to a cluster installed
 * earlier. It has a fixed long text and example and declares no options of its own. PreRun binds
 * the install flags with false where the cluster and management commands pass true, and Run calls
 * the add-nodes flow and wraps its error.
 */
#include "cmd/commands.h"
#include "util/format.h"

namespace cmd {

void AddInstallNodeCommand(Command& install, const Env& env) {
  auto c = std::make_unique<Command>();
  c->Use = "node";
  c->Short = "Добавить узлы в существующий кластер";
  c->Long = "Добавление worker-узлов в существующий кластер платформы Ордан.\n\tНужен доступ к узлу по ssh с помощью ключа, а также директория с файлами первоначальной установки кластера";
  c->Example =
      "  # добавление двух worker-узлов в кластер my-cluster\n"
      "  ordctl install node --ssh-private-key=/root/.ssh/id_rsa --ssh-user=root \\\n"
      "    --worker-nodes=worker4.demo.example,worker5.demo.example --workdir=./.my-cluster";
  c->PreRun = [](Command& self, const std::vector<std::string>&) -> util::Error {
    BindInstallFlags(self, false);
    return {};
  };
  auto flow = env.flows.AddNodes;
  c->Run = [flow](Command&, const std::vector<std::string>&) -> util::Error {
    if (auto err = flow()) return util::Errorf("ошибка добавления узла в кластер %w", err);
    return {};
  };
  install.AddCommand(std::move(c));
}

}  // namespace cmd
