// Help and usage texts of a command.
#pragma once

#include <string>
#include <vector>

#include "cmd/command.h"

namespace cmd {

// Listing of options: one line each, help texts aligned, defaults that are not the
// zero value appended as (default "x") for texts and (default x) otherwise.
std::string FlagUsages(const std::vector<const Flag*>& flags);
// The value's type word of an option in listings ("string", "strings"; "" for a bool).
std::string FlagTypeName(const Flag& f);
// The help text of an option with its default appended as in FlagUsages.
std::string FlagUsageText(const Flag& f);
// Usage of c (sections "Описание:", "Команды:", "Параметры:", ...), ending in a line end.
std::string UsageString(Command& c);
// Help of c: its long (or short) text, a blank line, then its usage when it runs
// something or has subcommands.
std::string HelpString(Command& c);
// Go's %#q of a list of words: [`a` `b`].
std::string BackquotedList(const std::vector<std::string>& words);

}  // namespace cmd
