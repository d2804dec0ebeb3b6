/*
 * Adds the help command: it looks up the words after "help" from the root and prints that
 * command's help, or an unknown-command line and the root's usage.
 */
#include <ostream>

#include "cmd/commands.h"
#include "cmd/usage.h"
#include "util/text.h"

namespace cmd {

void AddHelpCommand(Command& root, const Env&) {
  auto c = std::make_unique<Command>();
  c->Use = "help [command]";
  c->Short = "Помощь по командам";
  c->Long = "Help выводит подсказки по доступным командам приложения.\nВыполните " + root.Name() +
            " help [path to command] для получения деталей.";
  c->Args = Command::ArgsPolicy::Any;
  c->Run = [](Command& self, const std::vector<std::string>& args) -> util::Error {
    Command& r = *self.Root();
    auto found = Find(r, args);
    // A failed look-up or words left over both count as unknown; only a failed write to the error
    // stream becomes an error, so an unknown name still ends with status 0.
    if (!found || !found->Args.empty()) {
      self.Err() << util::ReplaceAll("Неизвестная команда %#q\n", "%#q", BackquotedList(args));
      self.Err() << UsageString(r);
      if (!self.Err()) return util::Error::New("не удалось вывести описание команды");
      return {};
    }
    self.Out() << HelpString(*found->Cmd);
    return {};
  };
  // Recorded as the root's help command, which keeps it out of the available-command listings.
  root.SetHelpCommand(root.AddCommand(std::move(c)));
}

}  // namespace cmd
