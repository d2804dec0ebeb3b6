/*
 * Builds the install command and its cluster, management and node subcommands. Its options are all
 * defined as persistent, so every subcommand accepts them through inheritance. BindInstallFlags
 * binds those same names to the configuration store under their long names, and with withCluster
 * also the cluster-install options, so the flows can read them by key.
 */
#include "cmd/commands.h"

namespace cmd {

void AddInstallCommand(Command& root, const Env& env) {
  auto c = std::make_unique<Command>();
  c->Use = "install";
  c->Short = "Инсталляция модулей платформы Ордан";
  // The trailing true makes each option persistent, so a subcommand's LookupFlag finds it among
  // the inherited options.
  c->AddStringFlag("ssh-user", "", "Имя пользователя для подключения по SSH", true);
  c->AddStringFlag("ssh-private-key", "", "Путь к файлу приватного ключа SSH", true);
  c->AddListFlag("master-nodes", {}, "Адреса Master-узлов", true);
  c->AddListFlag("worker-nodes", {}, "Адреса Worker-узлов", true);
  c->AddStringFlag("workdir", "", "Рабочая директория кластера (для файлов конфигурации, логов и пр.)", true);
  c->AddBoolFlag("dry-run", false, "Только проверка конфигурации. Не вносит реальных изменений (default false)", true);
  c->AddBoolFlag("debug", false, "Выводить в лог всю информацию об ошибках (default false)", true);
  c->AddBoolFlag("quiet", false, "Выключить stdout. Только код выхода", true);
  c->AddBoolFlag("skip-check", false, "Пропустить проверку хостов перед инсталляцией", true);
  // Hidden only drops it from help and completion; it is still parsed and bound below.
  c->AddBoolFlag("selinux", false, "Включить SELinux", true).Hidden = true;
  Command* install = root.AddCommand(std::move(c));
  AddInstallClusterCommand(*install, env);
  AddInstallManagementCommand(*install, env);
  AddInstallNodeCommand(*install, env);
}

void BindInstallFlags(Command& c, bool withCluster) {
  // The names repeat the options defined above, so each key matches an option's long name.
  BindFlags(c, {"ssh-user", "ssh-private-key", "master-nodes", "worker-nodes", "workdir", "dry-run", "debug", "quiet",
                "skip-check", "selinux"});
  if (!withCluster) return;
  // These names belong to the cluster-install set rather than to install itself, so they are bound
  // only when withCluster is set.
  BindFlags(c, {"cluster-name", "ha-type", "use-external-kubeapi-lb", "use-external-ingress-lb", "api-endpoint",
                "interactive", "secure", "ingress", "ingress-vip", "registry", "timezone", "ntp-servers",
                "monitoring-endpoint", "enabled-system-services", "disabled-system-services", "pod-subnet",
                "service-subnet"});
}

}  // namespace cmd
