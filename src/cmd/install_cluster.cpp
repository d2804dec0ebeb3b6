/*
 * Registers the cluster subcommand under install. Its long text is put together from the shared
 * install note and service list, its options come from the shared cluster set, and PreRun binds
 * them with BindInstallFlags. Run calls the cluster install flow taken from env and wraps any
 * error it returns.
 */
#include "cmd/install_common.h"
#include "util/format.h"

namespace cmd {

void AddInstallClusterCommand(Command& install, const Env& env) {
  auto c = std::make_unique<Command>();
  c->Use = "cluster";
  c->Short = "Развертывание кластера платформы Ордан";
  c->MakeLong = [] {
    return util::Sprintf("Развертывание отдельностоящего кластера в интерактивном или тихом режиме.\n\t%s\n\t%s\n\t",
                         InstallHelpNote(), GetFormattedBaseServicesList());
  };
  c->Example = GetFormattedExamples("cluster");
  AddClusterInstallFlags(*c);
  c->PreRun = [](Command& self, const std::vector<std::string>&) -> util::Error {
    BindInstallFlags(self, true);
    return {};
  };
  auto flow = env.flows.InstallCluster;
  // The flow is captured by value, so Run keeps its own copy and does not refer back to env.
  c->Run = [flow](Command&, const std::vector<std::string>&) -> util::Error {
    if (auto err = flow()) return util::Errorf("ошибка инсталляции кластера %w", err);
    return {};
  };
  install.AddCommand(std::move(c));
}

}  // namespace cmd
