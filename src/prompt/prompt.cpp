/*
 * Implements the text and selection prompts declared in the header. Each Run method picks its mode
 * with Console::IsTerminal. Terminal mode enters raw mode, reads keys with KeyReader, and redraws
 * the whole block through Screen after every key. Line mode reads lines with ReadLine and writes
 * the answer back out, because input that is not a terminal shows nothing by itself. Both modes
 * return the shared ErrInterrupt and ErrEndOfInput errors, or errors that wrap them, when there is
 * no answer.
 */
#include "prompt/prompt.h"

#include <unistd.h>

#include <cerrno>

#include "prompt/terminal.h"
#include "util/format.h"
#include "util/text.h"

namespace prompt {

const util::Error ErrInterrupt = util::Error::New("^C");
const util::Error ErrEndOfInput = util::Error::New("ввод закончен");

namespace {

// Marks the item under the cursor.
constexpr const char* kCursorMark = "> ";
// Has the same width as kCursorMark, so items stay aligned as the cursor moves.
constexpr const char* kNoMark = "  ";
// Leads the validator's message under the input.
constexpr const char* kMessageMark = ">> ";
// Shown as the last line of the list unless Select::hideHelp is set.
constexpr const char* kSelectHelp = "[↑/↓ или j/k — перемещение, Enter — выбор]";
// Items shown at once; a longer list scrolls with the cursor.
constexpr size_t kSelectPage = 10;

// Input is kept as one UTF-8 character per element, so positions count characters and match
// Utf8Length when the cursor column is worked out.
std::string Concat(const std::vector<std::string>& chars, size_t from = 0, size_t to = std::string::npos) {
  std::string s;
  for (size_t i = from; i < chars.size() && i < to; ++i) s += chars[i];
  return s;
}

// Hides the terminal's cursor while a list is shown and brings it back on every way out.
class HiddenCursor {
 public:
  // The destructor runs on every return path of RunSelectTerminal, errors included.
  explicit HiddenCursor(const Console& c) : console_(c) { console_.Write("\x1b[?25l"); }
  ~HiddenCursor() { console_.Write("\x1b[?25h"); }
  HiddenCursor(const HiddenCursor&) = delete;
  HiddenCursor& operator=(const HiddenCursor&) = delete;

 private:
  const Console& console_;
};

// Wraps ErrEndOfInput, so an empty list fails in the same way as input that has ended.
util::Error EmptyList() { return util::Error::Wrap("нет вариантов для выбора", ErrEndOfInput); }

// The list's line once it is answered: "label: answer", or "label answer" when the
// label has its own colon ("Удалить кластер:").
std::string WithAnswer(const std::string& label, const std::string& answer) {
  // Label "Кластер" with answer "a" gives "Кластер: a"; label "Удалить кластер:" gives "Удалить
  // кластер: a".
  return label + (!label.empty() && label.back() == ':' ? " " : ": ") + answer;
}

std::string TextHead(const Text& t) {
  // Label "Имя" with default "node1" gives "Имя [node1]: ".
  return t.defaultValue.empty() ? t.label + ": " : t.label + " [" + t.defaultValue + "]: ";
}

util::Expected<std::string> RunTextLines(const Text& t) {
  for (;;) {
    t.console.Write(TextHead(t));
    auto line = ReadLine(t.console.in);
    // On a failed read a newline is written so that later output starts on its own line; the
    // error, such as ErrEndOfInput, ends the loop.
    if (!line) {
      t.console.Write("\n");
      return line.error();
    }
    const std::string value = line->empty() ? t.defaultValue : *line;
    t.console.Write(value + "\n");
    util::Error invalid = t.validate ? t.validate(value) : util::Error();
    if (!invalid) return value;
    // The question is asked again after the validator's message until a valid value or a read
    // error comes.
    t.console.Write(invalid.message() + "\n");
  }
}

// On each pass the validator runs on the current value, using the default when nothing is typed.
// Enter is accepted only while that value passes.
util::Expected<std::string> RunTextTerminal(const Text& t) {
  RawMode raw(t.console.in);
  if (auto err = raw.Enter()) return err;
  Screen screen(t.console.out);
  KeyReader keys(t.console.in);
  const std::string head = TextHead(t);
  const size_t headLen = util::Utf8Length(head);
  std::vector<std::string> input;
  size_t pos = 0;
  bool touched = false;  // the message shows once the user typed or pressed Enter
  for (;;) {
    const std::string typed = Concat(input);
    const std::string value = typed.empty() ? t.defaultValue : typed;
    util::Error invalid = t.validate ? t.validate(value) : util::Error();
    std::vector<std::string> lines = {head + typed};
    if (touched && invalid) {
      // Only the first message line gets kMessageMark, because lines still holds just the prompt
      // line at that point.
      for (auto& l : DisplayLines(invalid.message())) lines.push_back(lines.size() == 1 ? kMessageMark + l : l);
    }
    // The cursor goes on the prompt line at character headLen + pos; Screen handles wrapping past
    // the terminal width.
    screen.Draw(lines, 0, headLen + pos);

    auto key = keys.Next();
    if (!key) {
      screen.Finish({head + typed});
      return key.error();
    }
    switch (key->kind) {
      case KeyKind::Enter:
        touched = true;
        if (!invalid) {
          screen.Finish({head + value});
          return value;
        }
        break;
      case KeyKind::Interrupt:
        screen.Finish({head + typed + "^C"});
        return ErrInterrupt;
      case KeyKind::EndOfFile:
        // Ctrl+D ends the prompt only on empty input; otherwise it deletes the character under the
        // cursor, like Delete.
        if (input.empty()) {
          screen.Finish({head});
          return ErrEndOfInput;
        }
        if (pos < input.size()) input.erase(input.begin() + static_cast<long>(pos));
        touched = true;
        break;
      case KeyKind::Char:
        input.insert(input.begin() + static_cast<long>(pos), key->text);
        ++pos;
        touched = true;
        break;
      case KeyKind::Backspace:
        if (pos > 0) {
          input.erase(input.begin() + static_cast<long>(pos - 1));
          --pos;
        }
        touched = true;
        break;
      case KeyKind::Delete:
        if (pos < input.size()) input.erase(input.begin() + static_cast<long>(pos));
        touched = true;
        break;
      case KeyKind::Left:
        // Cursor movement leaves touched alone, so moving does not bring up the validator's
        // message.
        if (pos > 0) --pos;
        break;
      case KeyKind::Right:
        if (pos < input.size()) ++pos;
        break;
      case KeyKind::Home: pos = 0; break;
      case KeyKind::End: pos = input.size(); break;
      case KeyKind::KillToStart:
        input.erase(input.begin(), input.begin() + static_cast<long>(pos));
        pos = 0;
        touched = true;
        break;
      case KeyKind::KillToEnd:
        input.erase(input.begin() + static_cast<long>(pos), input.end());
        touched = true;
        break;
      case KeyKind::KillWord: {
        // Skips spaces left of the cursor, then the word before them. For "ab cd " with pos 6,
        // from goes to 5 and then to 3, which erases "cd " and leaves "ab " with pos 3.
        size_t from = pos;
        while (from > 0 && input[from - 1] == " ") --from;
        while (from > 0 && input[from - 1] != " ") --from;
        input.erase(input.begin() + static_cast<long>(from), input.begin() + static_cast<long>(pos));
        pos = from;
        touched = true;
        break;
      }
      default: break;
    }
  }
}

util::Expected<size_t> RunSelectLines(const Select& s) {
  std::string list = s.label + "\n";
  for (size_t i = 0; i < s.items.size(); ++i) list += util::Sprintf("  %d) %s\n", i + 1, s.items[i]);
  s.console.Write(list);
  for (;;) {
    s.console.Write(util::Sprintf("Введите номер варианта (1-%d): ", s.items.size()));
    auto line = ReadLine(s.console.in);
    if (!line) {
      s.console.Write("\n");
      return line.error();
    }
    const std::string answer = util::TrimSpace(*line);
    s.console.Write(answer + "\n");
    // For each index, the exact item text is checked before the number. With items {"2","x"}, the
    // answer "2" chooses index 0.
    for (size_t i = 0; i < s.items.size(); ++i)
      if (answer == s.items[i] || answer == std::to_string(i + 1)) return i;
    s.console.Write(util::Sprintf("введите номер от 1 до %d или вариант целиком\n", s.items.size()));
  }
}

util::Expected<size_t> RunSelectTerminal(const Select& s) {
  RawMode raw(s.console.in);
  if (auto err = raw.Enter()) return err;
  HiddenCursor hidden(s.console);
  Screen screen(s.console.out);
  KeyReader keys(s.console.in);
  const size_t n = s.items.size();
  // Select::Run has already refused an empty list, so n - 1 here is at least 0. A cursor of 15
  // with 3 items becomes 2.
  size_t cur = s.cursor < n ? s.cursor : n - 1;
  size_t top = 0;
  for (;;) {
    // Scrolls the window so cur stays in [top, top + kSelectPage). With cur 12 and top 0, top
    // becomes 3 and items 3 to 12 are shown.
    if (cur < top) top = cur;
    if (cur >= top + kSelectPage) top = cur + 1 - kSelectPage;
    std::vector<std::string> lines = {s.label};
    for (size_t i = top; i < n && i < top + kSelectPage; ++i)
      lines.push_back((i == cur ? kCursorMark : kNoMark) + s.items[i]);
    if (!s.hideHelp) lines.push_back(kSelectHelp);
    // The cursor is hidden, but it is still parked at the end of the label.
    screen.Draw(lines, 0, util::Utf8Length(s.label));

    auto key = keys.Next();
    if (!key) {
      screen.Finish({s.label});
      return key.error();
    }
    switch (key->kind) {
      case KeyKind::Enter: screen.Finish({WithAnswer(s.label, s.items[cur])}); return cur;
      case KeyKind::Interrupt: screen.Finish({WithAnswer(s.label, "^C")}); return ErrInterrupt;
      case KeyKind::EndOfFile: screen.Finish({s.label}); return ErrEndOfInput;
      case KeyKind::Up:
        if (cur > 0) --cur;
        break;
      case KeyKind::Down:
        if (cur + 1 < n) ++cur;
        break;
      case KeyKind::Home: cur = 0; break;
      case KeyKind::End: cur = n - 1; break;
      case KeyKind::Char:
        // j and k move the cursor just like the arrow keys; other characters are ignored.
        if (key->text == "k" && cur > 0) --cur;
        if (key->text == "j" && cur + 1 < n) ++cur;
        break;
      default: break;
    }
  }
}

}  // namespace

// Both descriptors must be terminals; if only one is, line mode is used.
bool Console::IsTerminal() const { return isatty(in) == 1 && isatty(out) == 1; }

void Console::Write(const std::string& text) const {
  size_t done = 0;
  while (done < text.size()) {
    // A partial write continues from where it stopped, and an interrupted write is retried.
    ssize_t w = write(out, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

util::Expected<size_t> Select::Run() const {
  // This check comes before either mode because RunSelectTerminal needs at least one item.
  if (items.empty()) return EmptyList();
  return console.IsTerminal() ? RunSelectTerminal(*this) : RunSelectLines(*this);
}

util::Expected<std::string> Text::Run() const {
  // There is no emptiness check here: an empty label or default is allowed.
  return console.IsTerminal() ? RunTextTerminal(*this) : RunTextLines(*this);
}

}  // namespace prompt
