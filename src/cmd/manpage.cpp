/*
 * Renders the command tree as a section 1 roff manual page. ManPage writes the header, name,
 * synopsis, root description and root options. Walk then descends the sorted tree depth-first and
 * gives each listed command a subsection through CommandSection, with the same parts that help
 * shows. All help text goes through RoffEscape; Verbatim keeps hand-laid blocks unfilled, and
 * Lines breaks prose where the source does. Option entries reuse FlagTypeName and FlagUsageText
 * from the usage code, so the page and --help agree.
 */
#include "cmd/manpage.h"

#include <cctype>

#include "cmd/usage.h"
#include "util/text.h"

namespace cmd {

namespace {

// Drops trailing whitespace, so a final line end does not turn into an empty line or an extra .sp.
std::string TrimRight(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

// Lines kept as written (the help texts are laid out by hand), indented.
std::string Verbatim(const std::string& text) {
  // .nf switches filling off so hand-laid lines stay as written, and .RS 4 with .RE indents the
  // block.
  return ".RS 4\n.nf\n" + RoffEscape(TrimRight(text)) + "\n.fi\n.RE\n";
}

std::string OptionItems(const std::vector<const Flag*>& flags) {
  std::string out;
  for (const Flag* f : flags) {
    if (f->Hidden) continue;
    out += ".TP\n";
    // A shorthand comes first. For example, help with -h becomes "\fB\-h\fR, \fB\-\-help\fR".
    if (f->Shorthand) out += "\\fB\\-" + std::string(1, f->Shorthand) + "\\fR, ";
    out += "\\fB" + RoffEscape("--" + f->Name) + "\\fR";
    const std::string type = FlagTypeName(*f);
    // Bool options have an empty type word and show none.
    if (!type.empty()) out += " \\fI" + type + "\\fR";
    out += "\n" + RoffEscape(FlagUsageText(*f)) + "\n";
  }
  return out;
}

// Prose kept line by line as written, each line filled to the page width.
std::string Lines(const std::string& text) {
  std::string out = ".RS 4\n";
  for (const std::string& raw : util::Split(TrimRight(text), "\n")) {
    const std::string line = TrimRight(util::ReplaceAll(raw, "\t", "    "));
    // Tabs become four spaces first. An empty line becomes .sp, and every other line ends in .br
    // so roff breaks exactly where the source did.
    out += line.empty() ? ".sp\n" : RoffEscape(line) + "\n.br\n";
  }
  return out + ".RE\n";
}

std::vector<const Flag*> Visible(const std::vector<const Flag*>& flags) {
  std::vector<const Flag*> out;
  for (const Flag* f : flags)
    if (!f->Hidden) out.push_back(f);
  return out;
}

void CommandSection(Command& c, std::string& out) {
  out += ".SS \"" + RoffEscape(c.CommandPath()) + "\"\n";
  const std::string text = c.Description();
  // A description that is only whitespace emits no block at all, rather than an empty indented
  // one.
  if (!TrimRight(text).empty()) out += Lines(text);
  std::string usage;
  // These are the same usage lines UsageString gives: the use line when the command runs, and the
  // path with [команда] when it has subcommands.
  if (c.Runnable()) usage += c.UseLine() + "\n";
  if (c.HasAvailableSubCommands()) usage += c.CommandPath() + " [команда]\n";
  if (!usage.empty()) out += ".PP\nОписание:\n" + Verbatim(usage);
  if (!c.Aliases.empty()) out += ".PP\nСинонимы: " + RoffEscape(util::Join(c.Aliases, ", ")) + "\n";
  if (!c.Example.empty()) out += ".PP\nПримеры:\n" + Verbatim(util::ReplaceAll(c.Example, "\t", "  "));
  auto local = Visible(c.LocalFlags());
  if (!local.empty()) out += ".PP\nПараметры:\n" + OptionItems(local);
  auto inherited = Visible(c.InheritedFlags());
  if (!inherited.empty()) out += ".PP\nГлобальные параметры:\n" + OptionItems(inherited);
}

void Walk(Command& c, std::string& out) {
  for (Command* s : c.SortedCommands()) {
    // Only available commands and the help command get a section, and only those are descended
    // into.
    if (!(s->IsAvailableCommand() || s == c.HelpCommand())) continue;
    CommandSection(*s, out);
    // Recursing right after the section puts each command's descendants directly under it, in
    // sorted order.
    Walk(*s, out);
  }
}

}  // namespace

std::string RoffEscape(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char ch : text) {
    // A line starting with . or ' would be read as a roff request, and \& in front turns it into
    // text. lineStart is true for the first character and after each line end.
    if (lineStart && (ch == '.' || ch == '\'')) out += "\\&";
    lineStart = ch == '\n';
    // A backslash becomes \e so it prints, and each hyphen becomes \- so roff prints a minus sign;
    // for example "--a" becomes "\-\-a".
    if (ch == '\\') {
      out += "\\e";
    } else if (ch == '-') {
      out += "\\-";
    } else {
      out += ch;
    }
  }
  return out;
}

std::string ManPage(Command& root, const std::string& version) {
  const std::string name = root.Name();
  std::string upper;
  // .TH takes the name upper-cased byte by byte; for example "abc" becomes "ABC".
  for (char ch : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The first line is a roff comment declaring UTF-8, which the Cyrillic headings and texts need.
  std::string out = ".\\\" -*- coding: UTF-8 -*-\n";
  out += ".TH " + upper + " 1 \"\" \"" + RoffEscape(name + " " + version) + "\" \"Команды пользователя\"\n";
  // For the whole page, .nh turns hyphenation off and .ad l sets left-aligned text.
  out += ".nh\n.ad l\n";
  out += ".SH ИМЯ\n" + RoffEscape(name) + " \\- " + RoffEscape(root.Short) + "\n";
  out += ".SH ОБЗОР\n.B " + RoffEscape(name) + "\n[команда] [параметры]\n";
  out += ".SH ОПИСАНИЕ\n" + Lines(root.Description());
  auto local = Visible(root.LocalFlags());
  if (!local.empty()) out += ".PP\nПараметры:\n" + OptionItems(local);
  out += ".SH КОМАНДЫ\n";
  Walk(root, out);
  out += ".SH СМ. ТАКЖЕ\n\\fB" + RoffEscape(name) + " [команда] \\-\\-help\\fR\n";
  return out;
}

}  // namespace cmd
