/*
 * Registers the kubebench subcommand. It has two persistent string flags, workdir being required,
 * which are bound in PreRun; the run is handed to the flow taken from env.
 */
#include "cmd/commands.h"
#include "util/format.h"

namespace cmd {

void AddCheckKubeBenchCommand(Command& check, const Env& env) {
  auto c = std::make_unique<Command>();
  c->Use = "kubebench";
  c->Short = "Запуск проверки KubeBench";
  c->Long = "Использование open source утилиты KubeBench для анализа настроек кластера на соотвествие CIS Benchmark. CIS Benchmark содержат лучшие практики обеспечения ИБ для Kubernetes, реализуемые за счет корректной с точки зрения ИБ настройки компонентов Kubernetes. С полным перечнем проверок можно ознакомиться по ссылке (требуется регистрация): https://www.cisecurity.org/benchmark/kubernetes.";
  c->Example =
      "  # запуск проверки для кластера с конфигурацией в директории ./.my-cluster\n"
      "  ordctl check kubebench --workdir ./.my-cluster";
  // Required makes ValidateRequiredFlags fail unless this flag was given.
  c->AddStringFlag("workdir", "", "Директория с данными для подключения к кластеру", true).Required = true;
  c->AddStringFlag("output", "", "Директория, в которую будут записаны результаты проверок KubeBench формате *.json", true);
  c->PreRun = [](Command& self, const std::vector<std::string>&) -> util::Error {
    BindFlags(self, {"workdir", "output"});
    return {};
  };
  // The flow is copied when the command is added, so later changes to env.flows do not reach it.
  auto flow = env.flows.KubeBench;
  c->Run = [flow](Command&, const std::vector<std::string>&) -> util::Error {
    // Positional arguments are not passed on, and the flow's error comes back wrapped.
    if (auto err = flow()) return util::Errorf("ошибка запуска KubeBench: %w", err);
    return {};
  };
  check.AddCommand(std::move(c));
}

}  // namespace cmd
