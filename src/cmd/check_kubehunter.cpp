/*
 * Registers the kubehunter subcommand the same way: a required workdir flag and an optional output
 * flag, both persistent and bound in PreRun, and a Run that calls the flow copied from env.
 */
#include "cmd/commands.h"
#include "util/format.h"

namespace cmd {

void AddCheckKubeHunterCommand(Command& check, const Env& env) {
  auto c = std::make_unique<Command>();
  c->Use = "kubehunter";
  c->Short = "Запуск проверки KubeHunter";
  c->Long = "Использование Open Source утилиты KubeHunter для запуска проверок настройки кластера согласно лучшим практикам";
  c->Example =
      "  # запуск проверки для кластера с конфигурацией в директории ./.my-cluster\n"
      "  ordctl check kubehunter --workdir ./.my-cluster";
  // Being persistent, these flags would also be found by any subcommands added under this one.
  c->AddStringFlag("workdir", "", "Директория с данными для подключения к кластеру", true).Required = true;
  c->AddStringFlag("output", "", "Директория, в который будут записаны результаты проверок Kube-Bench формате *.json", true);
  c->PreRun = [](Command& self, const std::vector<std::string>&) -> util::Error {
    BindFlags(self, {"workdir", "output"});
    return {};
  };
  auto flow = env.flows.KubeHunter;
  // Positional arguments are ignored, and any flow error comes back wrapped.
  c->Run = [flow](Command&, const std::vector<std::string>&) -> util::Error {
    if (auto err = flow()) return util::Errorf("ошибка запуска KubeHunter: %w", err);
    return {};
  };
  check.AddCommand(std::move(c));
}

}  // namespace cmd
