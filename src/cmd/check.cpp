/*
 * Adds the "check" group command, which has no Run of its own, and its two subcommands under root.
 */
#include "cmd/commands.h"

namespace cmd {

void AddCheckCommand(Command& root, const Env& env) {
  auto c = std::make_unique<Command>();
  c->Use = "check";
  c->Short = "Проверка кластера";
  Command* check = root.AddCommand(std::move(c));
  AddCheckKubeBenchCommand(*check, env);
  AddCheckKubeHunterCommand(*check, env);
}

}  // namespace cmd
