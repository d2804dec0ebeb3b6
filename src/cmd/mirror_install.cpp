/*
 * Registers mirror install, which sets up a mirror of the registry and package repositories,
 * either on this host or on a remote one over SSH. It declares the options and ties them together
 * with required, together and exclusive rules. PreRun binds all nine options. Run calls the
 * install flow with no arguments and wraps its error.
 */
#include "cmd/commands.h"
#include "util/format.h"

namespace cmd {

void AddMirrorInstallCommand(Command& mirror, const Env& env) {
  auto c = std::make_unique<Command>();
  c->Use = "install";
  c->Short = "Развернуть локальное зеркало репозиториев и реестра образов";
  c->Example =
      "  # Установка на локальном узле из бандла\n"
      "  ordctl mirror install --local --address=mirror.demo.example --bundle=/tmp/ordan-offline-bundle.tgz\n"
      "\n"
      "  # Установка на удаленном хосте:\n"
      "  ordctl mirror install --address=mirror.demo.example --ssh-user=admin --ssh-private-key=/home/admin/.ssh/id_rsa";
  // address is the only option that must always be given.
  c->AddStringFlag("address", "", "Адрес реестра образов и репозиториев пакетов").Required = true;
  c->AddStringFlag("ssh-user", "", "Имя пользователя для подключения по SSH к хосту реестра");
  c->AddStringFlag("ssh-private-key", "", "Путь к файлу приватного ключа SSH для подключения к хосту реестра");
  c->AddBoolFlag("local", false, "Развернуть реестр на локальном хосте (default false)");
  c->AddStringFlag("install-dir", "/opt/ordan", "Каталог для инсталляции реестра").CompleteDirs = true;
  c->AddStringFlag("dist-dir", "/tmp", "Каталог с архивом пакетов и образов контейнеров");
  c->AddStringFlag("bundle", "", "Путь к скачанному полному архиву (бандлу)");
  c->AddStringFlag("container-name", "ord_offline_installer", "Имя контейнера реестра");
  c->AddStringFlag("container-port", "443", "Порт контейнера реестра");
  // The SSH user and key go as a pair: giving one without the other is rejected.
  c->MarkFlagsRequiredTogether({"ssh-user", "ssh-private-key"});
  // These two rules keep --local apart from both SSH options. A run with --local takes neither of
  // them, and a run with either one must take both, by the rule above.
  c->MarkFlagsMutuallyExclusive({"local", "ssh-user"});
  c->MarkFlagsMutuallyExclusive({"local", "ssh-private-key"});
  c->PreRun = [](Command& self, const std::vector<std::string>&) -> util::Error {
    BindFlags(self, {"ssh-user", "ssh-private-key", "address", "local", "install-dir", "dist-dir", "bundle",
                     "container-name", "container-port"});
    return {};
  };
  auto flow = env.flows.MirrorInstall;
  c->Run = [flow](Command&, const std::vector<std::string>&) -> util::Error {
    if (auto err = flow()) return util::Errorf("Ошибка инсталляции зеркала реестра образов и пакетов: %w", err);
    return {};
  };
  mirror.AddCommand(std::move(c));
}

}  // namespace cmd
