// Command tree: commands with local and persistent options, option constraints,
// look-up of the command named on a command line, and option parsing.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "cmd/config_store.h"
#include "util/error.h"

namespace cmd {

// One option of a command. Its value is shared with the configuration store.
struct Flag {
  std::string Name;     // long name, without "--"
  char Shorthand = 0;   // one-letter name or 0
  std::string Usage;    // help text
  bool Hidden = false;  // left out of help listings and completion
  bool Required = false;
  bool CompleteDirs = false;  // its value completes directory names
  std::shared_ptr<OptionValue> Value = std::make_shared<OptionValue>();

  OptionType Type() const { return Value->Type; }
  // Default in its own text form: "" for a string, "false" for a bool, "[a,b]" for a list.
  std::string DefaultText() const;
  // True when the default is the zero value of the type.
  bool DefaultIsZero() const;
};

class Command;
using RunFunc = std::function<util::Error(Command&, const std::vector<std::string>&)>;

class Command {
 public:
  enum class ArgsPolicy { None, Any };

  std::string Use;    // name, then an optional argument text ("help [command]")
  std::string Short;  // one-line text for listings
  std::string Long;   // text above the usage in help
  // Makes Long when it is needed, for a text built from the catalogues: building it for
  // every command at start would cost every run, most of which never show it.
  std::function<std::string()> MakeLong;
  std::string Example;
  std::vector<std::string> Aliases;
  bool Hidden = false;
  bool DisableFlagsInUseLine = false;
  ArgsPolicy Args = ArgsPolicy::None;
  RunFunc PreRun;  // binds options; runs after parsing, before the option checks
  RunFunc Run;     // empty: the command prints its help

  // Name is the first word of Use.
  std::string Name() const;
  // Root name and the names down to this command, joined by blanks.
  std::string CommandPath() const;
  // Parent's path (if any), a blank and Use; " [flags]" appended when options exist.
  std::string UseLine() const;
  bool Runnable() const { return static_cast<bool>(Run); }
  // Long, or what MakeLong makes; Short when both are empty.
  std::string Description() const;
  Command* Parent() const { return parent_; }
  Command* Root();
  const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }
  // Children sorted by name.
  std::vector<Command*> SortedCommands() const;
  // Visible and with something to run (directly or through a subcommand); the help command is not.
  bool IsAvailableCommand() const;
  bool HasAvailableSubCommands() const;
  // Not runnable, no subcommands, shown under additional help topics.
  bool IsAdditionalHelpTopicCommand() const;
  bool HasHelpSubCommands() const;
  // Child with this name or alias, or nullptr.
  Command* FindChild(const std::string& name) const;

  // Adds a child and returns it.
  Command* AddCommand(std::unique_ptr<Command> child);
  // Marks a child as this command's help command.
  void SetHelpCommand(Command* c) { helpCommand_ = c; }
  Command* HelpCommand() const { return helpCommand_; }

  // Option definitions. The returned reference stays valid for the command's life.
  Flag& AddStringFlag(const std::string& name, const std::string& def, const std::string& usage, bool persistent = false);
  Flag& AddBoolFlag(const std::string& name, bool def, const std::string& usage, bool persistent = false);
  Flag& AddListFlag(const std::string& name, const std::vector<std::string>& def, const std::string& usage,
                    bool persistent = false);

  // Options defined on this command (local and persistent), sorted by name.
  std::vector<const Flag*> LocalFlags() const;
  // Persistent options of the ancestors not shadowed by a nearer definition, sorted by name.
  std::vector<const Flag*> InheritedFlags() const;
  // Every option this command accepts.
  std::vector<const Flag*> AllFlags() const;
  // Option by long name (own first, then inherited) or nullptr.
  Flag* LookupFlag(const std::string& name);
  Flag* LookupShorthand(char c);
  bool HasAvailableFlags() const;

  // Constraints checked after parsing.
  void MarkFlagsRequiredTogether(std::vector<std::string> names) { together_.push_back(std::move(names)); }
  void MarkFlagsMutuallyExclusive(std::vector<std::string> names) { exclusive_.push_back(std::move(names)); }

  // Parses options (every accepted option) and collects positional arguments.
  util::Error ParseFlags(const std::vector<std::string>& args, std::vector<std::string>& positional);
  // Required options and option groups.
  util::Error ValidateRequiredFlags();
  util::Error ValidateFlagGroups();

  // Output streams of the tree (set on the root).
  void SetOutput(std::ostream* out, std::ostream* err) {
    out_ = out;
    err_ = err;
  }
  std::ostream& Out();
  std::ostream& Err();

 private:
  Flag& AddFlag(Flag f, bool persistent);

  Command* parent_ = nullptr;
  Command* helpCommand_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<std::unique_ptr<Flag>> local_;
  std::vector<std::unique_ptr<Flag>> persistent_;
  std::vector<std::vector<std::string>> together_;
  std::vector<std::vector<std::string>> exclusive_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
};

// Result of looking a command line up in the tree.
struct FindResult {
  Command* Cmd = nullptr;          // deepest command named
  std::vector<std::string> Args;   // the command line without the command names
};

// Walks from root through the subcommands named in args (options and their values
// are stepped over). Fails with "unknown command ..." and suggestions when a word
// where a subcommand is expected names none, or a command without arguments gets one.
util::Expected<FindResult> Find(Command& root, const std::vector<std::string>& args);

// Names of subcommands of c close to typed (edit distance up to 2, or typed as a prefix).
std::vector<std::string> SuggestionsFor(const Command& c, const std::string& typed);

}  // namespace cmd
