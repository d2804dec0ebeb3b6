/*
 * Registers template, which prepares a virtual machine for use as a node template. It has a
 * registry option defaulting to the build-wide registry and a hidden selinux switch. PreRun binds
 * both, and Run calls the template flow and wraps its error.
 */
#include "cmd/commands.h"
#include "util/build_settings.h"
#include "util/format.h"

namespace cmd {

void AddTemplateCommand(Command& root, const Env& env) {
  auto c = std::make_unique<Command>();
  c->Use = "template";
  c->Short = "Подготовить ВМ для создания шаблона узла";
  c->Long = "Подготовка виртуальной машины для использования в качестве шаблона. Шаблон подготавливается для конкретной версии платформы Ордан и версии Kubernetes. Устанавливаются и настраиваются необходимые для создания кластера пакеты.";
  c->Example =
      "  # Создание шаблона с использованием публичного репозитория Ордан\n"
      "  ordctl template\n"
      "\n"
      "  # Создание шаблона с использованием локального зеркала репозитория Ордан\n"
      "  ordctl template --registry=mirror.demo.example";
  c->AddStringFlag("registry", settings::kDefaultRegistry, "Адрес реестра образов и репозиториев пакетов");
  // Both the help listing and the manual page filter out Hidden options, so selinux never appears
  // there, yet PreRun still binds it.
  c->AddBoolFlag("selinux", false, "Включить SELinux").Hidden = true;
  c->PreRun = [](Command& self, const std::vector<std::string>&) -> util::Error {
    BindFlags(self, {"registry", "selinux"});
    return {};
  };
  auto flow = env.flows.PrepareTemplate;
  c->Run = [flow](Command&, const std::vector<std::string>&) -> util::Error {
    if (auto err = flow()) return util::Errorf("ошибка подготовки шаблона вм: %w", err);
    return {};
  };
  root.AddCommand(std::move(c));
}

}  // namespace cmd
