/*
 * Registers the mirror group command, which sets no Run of its own. The download and install
 * subcommands are hung on the pointer that AddCommand returns.
 */
#include "cmd/commands.h"

namespace cmd {

void AddMirrorCommand(Command& root, const Env& env) {
  auto c = std::make_unique<Command>();
  c->Use = "mirror";
  c->Short = "Создать локальное зеркало репозиториев и реестра образов";
  Command* mirror = root.AddCommand(std::move(c));
  AddMirrorDownloadCommand(*mirror, env);
  AddMirrorInstallCommand(*mirror, env);
}

}  // namespace cmd
