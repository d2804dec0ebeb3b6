/*
 * Registers the management subcommand under install and builds it the same way as the cluster one.
 * It uses the shared options and examples, binds the install flags in PreRun, and has Run call the
 * management install flow from env and wrap its error.
 */
#include "cmd/install_common.h"
#include "util/format.h"

namespace cmd {

void AddInstallManagementCommand(Command& install, const Env& env) {
  auto c = std::make_unique<Command>();
  c->Use = "management";
  c->Short = "Развертывание платформы Ордан";
  c->MakeLong = [] {
    // Unlike the cluster text, the parts here are separated by plain line ends, with no tabs.
    return util::Sprintf("Развертывание кластера управления платформы Ордан в интерактивном или тихом режиме.\n%s\n%s\n",
                         InstallHelpNote(), GetFormattedBaseServicesList());
  };
  c->Example = GetFormattedExamples("management");
  AddClusterInstallFlags(*c);
  c->PreRun = [](Command& self, const std::vector<std::string>&) -> util::Error {
    BindInstallFlags(self, true);
    return {};
  };
  auto flow = env.flows.InstallManagement;
  c->Run = [flow](Command&, const std::vector<std::string>&) -> util::Error {
    if (auto err = flow()) return util::Errorf("ошибка инсталляции кластера %w", err);
    return {};
  };
  install.AddCommand(std::move(c));
}

}  // namespace cmd
