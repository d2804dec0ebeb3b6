/*
 * Registers the remove group with the options its subcommands share, each declared with a trailing
 * true, and adds the cluster subcommand under it. remove cluster declares no options itself and
 * binds these seven by name in its PreRun.
 */
#include "cmd/commands.h"

namespace cmd {

void AddRemoveCommand(Command& root, const Env& env) {
  auto c = std::make_unique<Command>();
  c->Use = "remove";
  c->Short = "Удаление компонентов платформы";
  c->AddStringFlag("ssh-user", "", "Имя пользователя для подключения по SSH", true);
  c->AddStringFlag("ssh-private-key", "", "Путь к файлу приватного ключа SSH", true);
  c->AddStringFlag("workdir", "", "Рабочая директория кластера (для файлов конфигурации, логов и пр.)", true);
  c->AddBoolFlag("dry-run", false, "Только проверка конфигурации. Не вносит реальных изменений (default false)", true);
  c->AddBoolFlag("debug", false, "Выводить в лог всю информацию об ошибках (default false)", true);
  c->AddBoolFlag("quiet", false, "Выключить stdout. Только код выхода", true);
  c->AddBoolFlag("force", false, "Удалять без подтверждения", true);
  Command* remove = root.AddCommand(std::move(c));
  AddRemoveClusterCommand(*remove, env);
}

}  // namespace cmd
