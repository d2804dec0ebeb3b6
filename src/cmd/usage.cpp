/*
 * Produces the help and usage texts shown on the console. HelpString puts the description above
 * UsageString, which builds its sections in a fixed order: usage lines, aliases, examples,
 * subcommands, local and inherited options, extra help topics and a closing hint. FlagUsages lays
 * out the options using FlagTypeName and FlagUsageText. The manual page uses those two as well, so
 * both outputs show the same type words and defaults.
 */
#include "cmd/usage.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "util/format.h"
#include "util/text.h"

namespace cmd {

namespace {

std::string TrimRightSpace(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

// Go's strconv.Quote for the texts shown here: printable UTF-8 kept as it is.
std::string Quote(const std::string& s) { return util::Sprintf("%q", s); }

std::string Pad(const std::string& s, size_t width) {
  // Pads with spaces up to width. A longer string is returned unchanged and never cut.
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::vector<const Flag*> Visible(const std::vector<const Flag*>& flags) {
  std::vector<const Flag*> out;
  for (const Flag* f : flags)
    if (!f->Hidden) out.push_back(f);
  return out;
}

}  // namespace

std::string FlagTypeName(const Flag& f) {
  switch (f.Type()) {
    case OptionType::String:
      return "string";
    case OptionType::List:
      return "strings";
    case OptionType::Bool:
      break;
  }
  return "";
}

std::string FlagUsageText(const Flag& f) {
  std::string usage = f.Usage;
  if (!f.DefaultIsZero()) {
    // Text defaults are quoted and others are printed as is. For example, a string default /tmp
    // adds (default "/tmp"), while a default that DefaultIsZero reports as zero adds nothing.
    usage += " (default " + (f.Type() == OptionType::String ? Quote(f.DefaultText()) : f.DefaultText()) + ")";
  }
  return usage;
}

std::string FlagUsages(const std::vector<const Flag*>& flags) {
  std::vector<std::pair<std::string, std::string>> lines;
  size_t width = 0;
  for (const Flag* f : flags) {
    if (f->Hidden) continue;
    // Both forms put "--" at column 6, as in "  -h, --help" and "      --name", so the names line
    // up.
    std::string left = f->Shorthand ? std::string("  -") + f->Shorthand + ", --" + f->Name : "      --" + f->Name;
    const std::string type = FlagTypeName(*f);
    if (!type.empty()) left += " " + type;
    std::string usage = FlagUsageText(*f);
    // There are two passes. The first finds the widest left part, and the second pads every left
    // part to that width and adds three spaces. For example, left parts of 12 and 20 characters
    // both take 20 columns before the help text.
    width = std::max(width, left.size());
    lines.emplace_back(std::move(left), std::move(usage));
  }
  std::string out;
  for (const auto& [left, usage] : lines) out += Pad(left, width) + "   " + usage + "\n";
  return out;
}

std::string UsageString(Command& c) {
  std::string out = "Описание:";
  // Each section begins with its own line ends and none ends with one, so the final "\n" is the
  // only trailing line end.
  if (c.Runnable()) out += "\n  " + c.UseLine();
  const bool subs = c.HasAvailableSubCommands();
  if (subs) out += "\n  " + c.CommandPath() + " [команда]";
  if (!c.Aliases.empty()) {
    out += "\n\nСинонимы:\n  " + c.Name();
    for (const auto& a : c.Aliases) out += ", " + a;
  }
  if (!c.Example.empty()) out += "\n\nПримеры:\n" + c.Example;
  if (subs) {
    auto children = c.SortedCommands();
    // The width counts only the commands that are listed: the available ones and the one named
    // help.
    size_t pad = 0;
    for (Command* s : children)
      if (s->IsAvailableCommand() || s->Name() == "help") pad = std::max(pad, s->Name().size());
    out += "\n\nКоманды:";
    for (Command* s : children) {
      if (s->IsAvailableCommand() || s->Name() == "help") out += "\n  " + Pad(s->Name(), pad) + " " + s->Short;
    }
  }
  auto local = Visible(c.LocalFlags());
  // FlagUsages ends every line with a line end. Trimming it keeps exactly one blank line between
  // sections.
  if (!local.empty()) out += "\n\nПараметры:\n" + TrimRightSpace(FlagUsages(local));
  auto inherited = Visible(c.InheritedFlags());
  if (!inherited.empty()) out += "\n\nГлобальные параметры:\n" + TrimRightSpace(FlagUsages(inherited));
  // Extra help topics are listed by full path, padded to the longest such path.
  if (c.HasHelpSubCommands()) {
    size_t pad = 0;
    for (Command* s : c.SortedCommands())
      if (s->IsAdditionalHelpTopicCommand()) pad = std::max(pad, s->CommandPath().size());
    out += "\n\nСмотри также:";
    for (Command* s : c.SortedCommands()) {
      if (s->IsAdditionalHelpTopicCommand()) out += "\n  " + Pad(s->CommandPath(), pad) + " " + s->Short;
    }
  }
  if (subs) {
    out += "\n\nВыполни \"" + c.CommandPath() + " [команда] --help\" для получения дополнительной информации.";
  }
  return out + "\n";
}

std::string HelpString(Command& c) {
  std::string out;
  const std::string text = TrimRightSpace(c.Description());
  if (!text.empty()) out = text + "\n\n";
  // A command that neither runs nor has child commands shows only its description.
  if (c.Runnable() || !c.Commands().empty()) out += UsageString(c);
  return out;
}

std::string BackquotedList(const std::vector<std::string>& words) {
  std::vector<std::string> quoted;
  for (const auto& w : words) {
    bool plain = true;
    for (unsigned char ch : w)
      if (ch == '`' || ch < 0x20 || ch == 0x7f) plain = false;
    // A word holding a backquote or a control byte cannot sit inside backquotes, so it goes
    // through Quote instead. For example, {"a", "b c"} gives [`a` `b c`].
    quoted.push_back(plain ? "`" + w + "`" : Quote(w));
  }
  return "[" + util::Join(quoted, " ") + "]";
}

}  // namespace cmd
