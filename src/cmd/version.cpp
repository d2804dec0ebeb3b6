/*
 * Formats the build information for the version command, along with a one-line version template.
 * VersionText gives a product line, the version, a not-stable note for any build type other than
 * "release", then the commit, site and support lines. The version command copies env's build info
 * into its Run and prints that text.
 */
#include <ostream>

#include "cmd/commands.h"

namespace cmd {

std::string VersionText(const BuildInfo& b) {
  std::string out = "Платформа управления кластерами контейнеризации Ордан. Модуль первоначального развертывания\n";
  out += "Версия: " + std::string(" ") + b.Version + "\n";
  if (b.BuildType != "release") out += "Стабильная версия: нет\n";
  out += "Коммит: " + std::string(" ") + b.Commit + "\n";
  out += "Сайт: " + b.Site + "\n";
  out += "Поддержка: " + b.Support + "\n";
  return out;
}

std::string VersionTemplate(const Command& root, const BuildInfo& b) {
  std::string out;
  if (!root.Name().empty()) out = root.Name() + " ";
  return out + "версия " + b.Version + "\n";
}

void AddVersionCommand(Command& root, const Env& env) {
  auto c = std::make_unique<Command>();
  c->Use = "version";
  c->Short = "Показать версию инсталлятора Ордана";
  const BuildInfo build = env.build;
  c->Run = [build](Command& self, const std::vector<std::string>&) -> util::Error {
    self.Out() << VersionText(build);
    return {};
  };
  root.AddCommand(std::move(c));
}

}  // namespace cmd
