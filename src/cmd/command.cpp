/*
 * Holds a command tree with its options and parses command lines against it. Find walks the words
 * down the tree to pick the command, stepping over option words and their values. ParseFlags then
 * stores each option into its Flag's value and marks it changed, after which ValidateRequiredFlags
 * and ValidateFlagGroups check what was given. A command's persistent flags are seen by all its
 * descendants; its local ones are seen only by itself. The remaining methods feed help output:
 * names, use lines, sorted children, availability, and suggestions by edit distance.
 */
#include "cmd/command.h"

#include <algorithm>
#include <iostream>
#include <set>

#include "util/format.h"
#include "util/text.h"

namespace cmd {

namespace {

// Strict boolean texts accepted after "--flag=".
bool ParseBoolText(const std::string& s, bool& out) {
  // Only these twelve spellings count as booleans, so "yes" or "on" is rejected.
  static const char* const kTrue[] = {"1", "t", "T", "true", "TRUE", "True"};
  static const char* const kFalse[] = {"0", "f", "F", "false", "FALSE", "False"};
  for (const char* t : kTrue)
    if (s == t) return out = true, true;
  for (const char* f : kFalse)
    if (s == f) return out = false, true;
  return false;
}

// Comma-separated items; "" gives none.
std::vector<std::string> SplitList(const std::string& s) {
  if (s.empty()) return {};
  return util::Split(s, ",");
}

// Stores one occurrence of an option. The first occurrence of a list replaces the
// default, later ones append.
util::Error SetFlagValue(Flag& f, const std::string& text, const std::string& shown) {
  OptionValue& v = *f.Value;
  switch (v.Type) {
    case OptionType::String: v.String = text; break;
    case OptionType::Bool: {
      bool b = false;
      if (!ParseBoolText(text, b)) {
        return util::Errorf("invalid argument %q for %q flag: not a boolean value", text, shown);
      }
      v.Bool = b;
      break;
    }
    case OptionType::List: {
      auto items = SplitList(text);
      // E.g. a list defaulting to [a] and given "--l=b,c --l=d" ends as [b, c, d]. An empty text
      // adds nothing but still drops the default.
      if (!v.Changed) v.List.clear();
      v.List.insert(v.List.end(), items.begin(), items.end());
      break;
    }
  }
  // This is set for every type, even when the value equals the default, and the required and group
  // checks go by this mark.
  v.Changed = true;
  return {};
}

void SortByName(std::vector<const Flag*>& flags) {
  std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->Name < b->Name; });
}

// Levenshtein distance kept in two rows of b.size()+1 entries: e.g. "chek" against "check" gives
// 1.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

std::string QuoteNames(const std::vector<std::string>& names) { return "[" + util::Join(names, " ") + "]"; }

}  // namespace

std::string Flag::DefaultText() const {
  switch (Value->Type) {
    case OptionType::String: return Value->DefString;
    case OptionType::Bool: return Value->DefBool ? "true" : "false";
    case OptionType::List: return "[" + util::Join(Value->DefList, ",") + "]";
  }
  return "";
}

bool Flag::DefaultIsZero() const {
  switch (Value->Type) {
    case OptionType::String: return Value->DefString.empty();
    case OptionType::Bool: return !Value->DefBool;
    case OptionType::List: return Value->DefList.empty();
  }
  return true;
}

// Takes the first word of Use: e.g. "check [flags]" gives "check".
std::string Command::Name() const {
  auto sp = Use.find(' ');
  return sp == std::string::npos ? Use : Use.substr(0, sp);
}

std::string Command::CommandPath() const {
  if (parent_) return parent_->CommandPath() + " " + Name();
  return Name();
}

std::string Command::Description() const {
  if (!Long.empty()) return Long;
  if (MakeLong) return MakeLong();
  return Short;
}

std::string Command::UseLine() const {
  // Joins the parent's path with the whole Use. " [flags]" is added only when flags aren't
  // disabled in the line, at least one flag is visible, and Use doesn't already say "[flags]".
  std::string line = parent_ ? parent_->CommandPath() + " " + Use : Use;
  if (!DisableFlagsInUseLine && HasAvailableFlags() && line.find("[flags]") == std::string::npos) {
    line += " [flags]";
  }
  return line;
}

Command* Command::Root() {
  Command* c = this;
  while (c->parent_) c = c->parent_;
  return c;
}

std::vector<Command*> Command::SortedCommands() const {
  std::vector<Command*> out;
  for (const auto& c : children_) out.push_back(c.get());
  std::stable_sort(out.begin(), out.end(), [](Command* a, Command* b) { return a->Name() < b->Name(); });
  return out;
}

bool Command::IsAvailableCommand() const {
  if (Hidden) return false;
  // The parent's help command is left out of lists of available commands.
  if (parent_ && parent_->helpCommand_ == this) return false;
  // A non-runnable command counts only if some child counts, checked down the whole subtree.
  return Runnable() || HasAvailableSubCommands();
}

bool Command::HasAvailableSubCommands() const {
  for (const auto& c : children_)
    if (c->IsAvailableCommand()) return true;
  return false;
}

bool Command::IsAdditionalHelpTopicCommand() const {
  // A help topic has no Run and no children, isn't hidden, and isn't the parent's help command.
  if (Runnable() || Hidden || !children_.empty()) return false;
  return !(parent_ && parent_->helpCommand_ == this);
}

bool Command::HasHelpSubCommands() const {
  for (const auto& c : children_)
    if (c->IsAdditionalHelpTopicCommand()) return true;
  return false;
}

Command* Command::FindChild(const std::string& name) const {
  // Children are tried in the order they were added, each by name and then by aliases, so the
  // first match wins.
  for (const auto& c : children_) {
    if (c->Name() == name) return c.get();
    for (const auto& a : c->Aliases)
      if (a == name) return c.get();
  }
  return nullptr;
}

// The returned pointer stays valid as more children are added, since the vector holds unique_ptrs.
Command* Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

Flag& Command::AddFlag(Flag f, bool persistent) {
  f.Value->Reset();
  // Persistent flags are also found by descendants through LookupFlag and listed in their
  // InheritedFlags.
  auto& list = persistent ? persistent_ : local_;
  list.push_back(std::make_unique<Flag>(std::move(f)));
  return *list.back();
}

Flag& Command::AddStringFlag(const std::string& name, const std::string& def, const std::string& usage,
                             bool persistent) {
  Flag f;
  f.Name = name;
  f.Usage = usage;
  f.Value->Type = OptionType::String;
  f.Value->DefString = def;
  return AddFlag(std::move(f), persistent);
}

Flag& Command::AddBoolFlag(const std::string& name, bool def, const std::string& usage, bool persistent) {
  Flag f;
  f.Name = name;
  f.Usage = usage;
  f.Value->Type = OptionType::Bool;
  f.Value->DefBool = def;
  return AddFlag(std::move(f), persistent);
}

Flag& Command::AddListFlag(const std::string& name, const std::vector<std::string>& def, const std::string& usage,
                           bool persistent) {
  Flag f;
  f.Name = name;
  f.Usage = usage;
  f.Value->Type = OptionType::List;
  f.Value->DefList = def;
  return AddFlag(std::move(f), persistent);
}

std::vector<const Flag*> Command::LocalFlags() const {
  std::vector<const Flag*> out;
  for (const auto& f : local_) out.push_back(f.get());
  for (const auto& f : persistent_) out.push_back(f.get());
  SortByName(out);
  return out;
}

std::vector<const Flag*> Command::InheritedFlags() const {
  std::set<std::string> seen;
  for (const auto& f : local_) seen.insert(f->Name);
  for (const auto& f : persistent_) seen.insert(f->Name);
  std::vector<const Flag*> out;
  // Walks up from the parent. A name already seen, whether the command's own or from a nearer
  // ancestor, hides later ones: e.g. a parent's "workdir" hides the root's.
  for (const Command* p = parent_; p; p = p->parent_) {
    for (const auto& f : p->persistent_) {
      if (seen.insert(f->Name).second) out.push_back(f.get());
    }
  }
  SortByName(out);
  return out;
}

std::vector<const Flag*> Command::AllFlags() const {
  auto out = LocalFlags();
  auto inh = InheritedFlags();
  out.insert(out.end(), inh.begin(), inh.end());
  SortByName(out);
  return out;
}

// Search order is own local flags, then own persistent flags, then each ancestor's persistent
// flags; an ancestor's local flags are never found.
Flag* Command::LookupFlag(const std::string& name) {
  for (auto& f : local_)
    if (f->Name == name) return f.get();
  for (Command* c = this; c; c = c->parent_) {
    for (auto& f : c->persistent_)
      if (f->Name == name) return f.get();
  }
  return nullptr;
}

Flag* Command::LookupShorthand(char ch) {
  for (auto& f : local_)
    if (f->Shorthand == ch) return f.get();
  for (Command* c = this; c; c = c->parent_) {
    for (auto& f : c->persistent_)
      if (f->Shorthand == ch) return f.get();
  }
  return nullptr;
}

bool Command::HasAvailableFlags() const {
  for (const Flag* f : AllFlags())
    if (!f->Hidden) return true;
  return false;
}

// Appends every non-option word to `positional` and stores each option. The first bad option stops
// parsing with its error, and values already stored stay set.
util::Error Command::ParseFlags(const std::vector<std::string>& args, std::vector<std::string>& positional) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      // Everything after "--" is positional, even words starting with '-'.
      positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    // A lone "-" or any word not starting with '-' is positional.
    if (a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
      continue;
    }
    if (a[1] == '-') {
      std::string body = a.substr(2);
      // Rejects forms like "---x" and "--=v".
      if (body.empty() || body[0] == '-' || body[0] == '=') return util::Errorf("bad flag syntax: %s", a);
      auto eq = body.find('=');
      std::string name = body.substr(0, eq);
      Flag* f = LookupFlag(name);
      if (!f) return util::Errorf("unknown flag: --%s", name);
      // E.g. "--out=x" takes x. A boolean "--v" means true and never takes the next word. "--out
      // x" takes the next word, and fails when there is none.
      if (eq != std::string::npos) {
        if (auto err = SetFlagValue(*f, body.substr(eq + 1), "--" + name)) return err;
      } else if (f->Type() == OptionType::Bool) {
        if (auto err = SetFlagValue(*f, "true", "--" + name)) return err;
      } else {
        if (i + 1 >= args.size()) return util::Errorf("flag needs an argument: --%s", name);
        if (auto err = SetFlagValue(*f, args[++i], "--" + name)) return err;
      }
      continue;
    }
    // One or more shorthands: -h, -hv, -x=value, -xvalue.
    for (size_t k = 1; k < a.size(); ++k) {
      char ch = a[k];
      Flag* f = LookupShorthand(ch);
      if (!f) return util::Errorf("unknown shorthand flag: '%s' in %s", std::string(1, ch), a);
      std::string shown = "-" + std::string(1, ch);
      if (k + 1 < a.size() && a[k + 1] == '=') {
        if (auto err = SetFlagValue(*f, a.substr(k + 2), shown)) return err;
        break;
      }
      // A boolean shorthand sets true and goes on to the next letter, so "-hv" sets both.
      if (f->Type() == OptionType::Bool) {
        if (auto err = SetFlagValue(*f, "true", shown)) return err;
        continue;
      }
      // A non-boolean shorthand ends the word. It takes the rest of the word ("-ovalue") or else
      // the next word: e.g. "-vo out" sets v to true and o to "out".
      if (k + 1 < a.size()) {
        if (auto err = SetFlagValue(*f, a.substr(k + 1), shown)) return err;
      } else {
        if (i + 1 >= args.size()) return util::Errorf("flag needs an argument: '%s' in %s", std::string(1, ch), a);
        if (auto err = SetFlagValue(*f, args[++i], shown)) return err;
      }
      break;
    }
  }
  return {};
}

util::Error Command::ValidateRequiredFlags() {
  std::vector<std::string> missing;
  // Inherited required flags are checked too, and every missing name is reported at once.
  for (const Flag* f : AllFlags()) {
    if (f->Required && !f->Value->Changed) missing.push_back("\"" + f->Name + "\"");
  }
  if (missing.empty()) return {};
  return util::Errorf("required flag(s) %s not set", util::Join(missing, ", "));
}

util::Error Command::ValidateFlagGroups() {
  // A name with no flag counts as not given.
  auto changed = [this](const std::string& n) {
    Flag* f = LookupFlag(n);
    return f && f->Value->Changed;
  };
  for (const auto& group : together_) {
    std::vector<std::string> set, unset;
    for (const auto& n : group) (changed(n) ? set : unset).push_back(n);
    if (!set.empty() && !unset.empty()) {
      // E.g. group [a b c] with only a given fails naming [b c]; a group with none given passes.
      return util::Errorf("flags %s must be given together; missing %s", QuoteNames(group), QuoteNames(unset));
    }
  }
  for (const auto& group : exclusive_) {
    std::vector<std::string> set;
    for (const auto& n : group)
      if (changed(n)) set.push_back(n);
    if (set.size() > 1) {
      return util::Errorf("flags %s are mutually exclusive; %s were all set", QuoteNames(group), QuoteNames(set));
    }
  }
  return {};
}

std::ostream& Command::Out() {
  // Streams are set on the root only; without them, standard output and standard error are used.
  Command* r = Root();
  return r->out_ ? *r->out_ : std::cout;
}

std::ostream& Command::Err() {
  Command* r = Root();
  return r->err_ ? *r->err_ : std::cerr;
}

std::vector<std::string> SuggestionsFor(const Command& c, const std::string& typed) {
  std::vector<std::string> out;
  const std::string lower = util::ToLower(typed);
  for (Command* child : c.SortedCommands()) {
    if (!child->IsAvailableCommand()) continue;
    const std::string name = util::ToLower(child->Name());
    // Case is ignored. A child matches when it is within two edits of the typed word or its name
    // starts with it, so "chek" or "ch" suggests a child named "check". Hidden and help commands
    // are skipped, and suggestions come sorted by name.
    if (EditDistance(lower, name) <= 2 || (!lower.empty() && util::HasPrefix(name, lower))) {
      out.push_back(child->Name());
    }
  }
  return out;
}

namespace {

util::Error UnknownCommand(const Command& c, const std::string& word) {
  std::string msg = util::Sprintf("unknown command %q for %q", word, c.CommandPath());
  auto sugg = SuggestionsFor(c, word);
  if (!sugg.empty()) {
    msg += "\n\nDid you mean this?";
    for (const auto& s : sugg) msg += "\n\t" + s;
  }
  return util::Error::New(msg);
}

// True when the option word a takes the next word as its value.
bool TakesNextWord(Command& c, const std::string& a) {
  // A word with '=' carries its own value. An unknown or non-boolean "--name" takes the next word,
  // as does a two-letter non-boolean shorthand. Longer shorthand clusters never do.
  if (a.find('=') != std::string::npos) return false;
  if (util::HasPrefix(a, "--")) {
    Flag* f = c.LookupFlag(a.substr(2));
    return !(f && f->Type() == OptionType::Bool);
  }
  if (a.size() == 2) {
    Flag* f = c.LookupShorthand(a[1]);
    return !(f && f->Type() == OptionType::Bool);
  }
  return false;
}

}  // namespace

// Stops at "--", at a command with no children, or at an unknown word when the current command's
// Args is Any. Any other unknown word fails with suggestions. Options are looked up on the command
// reached so far.
util::Expected<FindResult> Find(Command& root, const std::vector<std::string>& args) {
  FindResult r;
  r.Cmd = &root;
  std::vector<bool> isName(args.size(), false);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") break;
    if (a.size() > 1 && a[0] == '-') {
      if (TakesNextWord(*r.Cmd, a)) ++i;
      continue;
    }
    if (r.Cmd->Commands().empty()) break;
    Command* child = r.Cmd->FindChild(a);
    if (!child) {
      if (r.Cmd->Args == Command::ArgsPolicy::Any) break;
      return UnknownCommand(*r.Cmd, a);
    }
    isName[i] = true;
    r.Cmd = child;
  }
  // Args keeps every word not used as a command name, options included, in order. E.g. [a, --opt,
  // v, b], with a and b as commands and --opt non-boolean, gives Cmd b and Args [--opt, v].
  for (size_t i = 0; i < args.size(); ++i)
    if (!isName[i]) r.Args.push_back(args[i]);
  return r;
}

}  // namespace cmd
