/*
 * Drives the prompt widgets Text and Select in two modes: whole lines from a non-terminal input
 * fed by prompttest::Lines, and raw keystrokes through the pseudo-terminal of prompttest::Pty,
 * whose Start runs a widget and returns a future while the test types keys and waits for drawn
 * output. Text yields the entered string or its default, checked by an optional validator; Select
 * yields the index of the chosen item. Both end with ErrEndOfInput when input runs out and, on a
 * terminal, with ErrInterrupt on Ctrl+C, and must put the terminal settings back. The last tests
 * check Screen's escape sequences and the line and character splitters directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prompt/prompt.h"
#include "prompt/terminal.h"
#include "prompt/pty_fixture.h"
#include "util/error.h"

namespace {

using prompttest::Lines;
using prompttest::Pty;

// Arrow keys in normal cursor mode; the application-mode forms with "\x1bO" are typed inline where
// tested.
constexpr const char* kLeft = "\x1b[D";
constexpr const char* kRight = "\x1b[C";
constexpr const char* kUp = "\x1b[A";
constexpr const char* kDown = "\x1b[B";

// Validator contract: an empty Error accepts; a message refuses, and the widget shows that message
// to the user.
util::Error OnlyDigits(const std::string& s) {
  if (s.empty()) return util::Error::New("пусто");
  for (char c : s)
    if (c < '0' || c > '9') return util::Error::New("только цифры");
  return {};
}

// ---- plain-line mode (standard input not a terminal) ----

TEST(TextLines, DefaultValidatorAndEndOfInput) {
  // printed is searched anywhere in the output, and an empty one matches at position 0, so those
  // cases check only the answer.
  struct Case {
    std::string input;
    std::string want;  // "" = end of input expected
    std::string printed;
  } cases[] = {
      {"\n", "42", "Число [42]: 42\n"},
      {"7\n", "7", ""},
      {"x1\n\n", "42", "только цифры\n"},  // refused, then the default
      {"12\r\n", "12", ""},
      {"99", "99", ""},  // a last line without a line feed counts
      {"", "", ""},
      {"bad\nworse\n", "", "только цифры\nЧисло [42]: worse\nтолько цифры\n"},  // input ends while refused
  };
  for (const auto& c : cases) {
    // Lines supplies the input as a non-terminal stream and captures everything written to the
    // console.
    Lines io(c.input);
    prompt::Text t{"Число", "42", OnlyDigits, io.console()};
    auto r = t.Run();
    if (c.want.empty()) {
      ASSERT_FALSE(r) << c.input;
      EXPECT_TRUE(r.error().is(prompt::ErrEndOfInput)) << c.input;
    } else {
      ASSERT_TRUE(r) << c.input << ": " << r.error().message();
      EXPECT_EQ(*r, c.want) << c.input;
    }
    EXPECT_NE(io.Output().find(c.printed), std::string::npos) << c.input << "\n" << io.Output();
  }
}

// Plain-mode Select takes a 1-based number or an item's exact text with outer spaces trimmed; "да"
// differs from "Да" in case and is refused, and so are 0, 4 and an empty line, giving four
// refusals before "3".
TEST(SelectLines, NumberOrExactTextAndRefusals) {
  const std::vector<std::string> items = {"Да", "Нет", "Может быть"};
  struct Case {
    std::string input;
    long want;  // -1 = end of input
    int refusals;
  } cases[] = {
      {"1\n", 0, 0},         {"2\n", 1, 0},      {"Нет\n", 1, 0},     {" Может быть \n", 2, 0},
      {"0\n4\nда\n\n3\n", 2, 4}, {"-1\n", -1, 1}, {"", -1, 0},
  };
  for (const auto& c : cases) {
    Lines io(c.input);
    prompt::Select s{"Удалить кластер:", items, false, 0, io.console()};
    auto r = s.Run();
    if (c.want < 0) {
      ASSERT_FALSE(r) << c.input;
      EXPECT_TRUE(r.error().is(prompt::ErrEndOfInput));
    } else {
      ASSERT_TRUE(r) << c.input << ": " << r.error().message();
      EXPECT_EQ(*r, static_cast<size_t>(c.want)) << c.input;
    }
    const std::string out = io.Output();
    // rfind with start 0 can only match at the beginning, so this checks that the output opens
    // with the label and the numbered list.
    EXPECT_EQ(out.rfind("Удалить кластер:\n  1) Да\n  2) Нет\n  3) Может быть\n", 0), 0u) << out;
    int refused = 0;
    // Counts refusal messages; starting the next search one past a match keeps it from being
    // counted twice.
    for (size_t at = 0; (at = out.find("введите номер от 1 до 3 или вариант целиком\n", at)) != std::string::npos; ++at)
      ++refused;
    EXPECT_EQ(refused, c.refusals) << c.input << "\n" << out;
  }
}

// All three widgets share one console, so each Run must consume exactly one line and leave the
// rest: "2" picks index 1, "абв" is taken as is without a validator, the empty line gives t2 its
// default, and a fourth Run finds no input.
TEST(Lines, EachWidgetTakesOnlyItsOwnLine) {
  Lines io("2\nабв\n\n");
  prompt::Select s{"Выбор", {"a", "b"}, true, 0, io.console()};
  prompt::Text t1{"Имя", "", nullptr, io.console()};
  prompt::Text t2{"Ещё", "по умолчанию", nullptr, io.console()};
  auto a = s.Run();
  auto b = t1.Run();
  auto c = t2.Run();
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, 1u);
  EXPECT_EQ(*b, "абв");
  EXPECT_EQ(*c, "по умолчанию");
  EXPECT_FALSE(t1.Run());
}

// With no items there is nothing to answer, so it ends as if input had run out even though a line
// is waiting.
TEST(Select, EmptyListIsNoAnswer) {
  Lines io("1\n");
  prompt::Select s{"Пусто", {}, false, 0, io.console()};
  auto r = s.Run();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(prompt::ErrEndOfInput));
}

// ---- terminal mode ----

TEST(TextTerminal, LineEditing) {
  // Cursor moves clamp at both ends: four lefts over three characters stop at the start, so the
  // right arrow lands after "a".
  struct Case {
    std::string keys;
    std::string want;
  } cases[] = {
      {"\r", "по умолчанию"},
      {"abc\r", "abc"},
      {std::string("abc") + kLeft + kLeft + "X\r", "aXbc"},
      {std::string("abc") + kLeft + kLeft + kLeft + kLeft + kRight + "Y\r", "aYbc"},
      {"abc\x1b[H\x1b[3~\r", "bc"},               // Home, Delete
      {"abc\x1bOH\x1b[F\x1b[3~d\r", "abcd"},      // Home, End, Delete at the end does nothing
      {"abc\x1b[1~x\x1b[4~y\r", "xabcy"},         // the other Home and End sequences
      {"abc\x01z\x05w\r", "zabcw"},               // Ctrl+A, Ctrl+E
      {"ab\x7f" "c\r", "ac"},                      // Backspace
      {"ab\x08\x08\x08" "d\r", "d"},               // Ctrl+H past the start
      {std::string("hello") + kLeft + kLeft + "\x15" "x\r", "xlo"},  // Ctrl+U kills up to the cursor
      {std::string("hello") + kLeft + kLeft + "\x0b!\r", "hel!"},   // Ctrl+K kills to the end
      {"one two\x17" "three\r", "one three"},                       // Ctrl+W
      {std::string("ёжик") + kLeft + kLeft + "\x7f\r", "ёик"},    // UTF-8 characters edited whole
      {"a\x1b[1;5Cb\x1b[200~c\r", "abc"},        // unknown sequences are skipped whole
      {"x\x7f\r", "по умолчанию"},                // emptied input takes the default
  };
  for (const auto& c : cases) {
    // A fresh pseudo-terminal per case keeps one case's terminal state away from the next.
    Pty pty;
    ASSERT_TRUE(pty.ok());
    prompt::Text t{"Значение", "по умолчанию", nullptr, pty.console()};
    auto f = pty.Start(t);
    // Waiting for the drawn prompt means the widget is already reading when the keys are typed.
    ASSERT_NE(pty.WaitFor("Значение [по умолчанию]: "), std::string::npos);
    pty.Type(c.keys);
    auto r = f.get();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.want) << c.keys;
    EXPECT_TRUE(pty.Restored());
  }
}

// An empty field already fails OnlyDigits, yet no message appears until something is typed; then
// Enter on an invalid value keeps the widget open and redraws the message, and deleting the bad
// character removes it.
TEST(TextTerminal, LiveMessageWhileInvalidAndEnterRefused) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  prompt::Text t{"Порт", "", OnlyDigits, pty.console()};
  auto f = pty.Start(t);
  // WaitFor returns where the text was found; passing that position on makes each wait look only
  // at later drawings.
  size_t at = pty.WaitFor("Порт: ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(pty.Output().find("пусто"), std::string::npos) << "no message before any input";
  pty.Type("8a");
  at = pty.WaitFor(">> только цифры", at);
  ASSERT_NE(at, std::string::npos) << pty.Output();
  pty.Type("\r");  // refused: still open
  at = pty.WaitFor(">> только цифры", at);
  ASSERT_NE(at, std::string::npos);
  pty.Type("\x7f");
  at = pty.WaitFor("Порт: 8", at);
  ASSERT_NE(at, std::string::npos);
  pty.Type("0\r");
  auto r = f.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "80");
  // the last drawing holds the answer and no message
  ASSERT_NE(pty.WaitFor("\r\n", pty.WaitFor("Порт: 80")), std::string::npos);
  const std::string out = pty.Output();
  EXPECT_EQ(out.find("только цифры", out.rfind("Порт: 80")), std::string::npos) << out;
  EXPECT_TRUE(pty.Restored());
}

// A typed Ctrl+C ends with ErrInterrupt and the message "^C"; Ctrl+D or a hang-up after typing
// ends with ErrEndOfInput. Keys longer than one byte that are not an interrupt are followed by a
// hang-up.
TEST(Terminal, InterruptEndOfInputAndRestoredSettings) {
  struct Case {
    bool select;
    std::string keys;  // "" = the typing side hangs up
    bool interrupt;
  } cases[] = {
      {false, "ab\x03", true}, {true, std::string(kDown) + "\x03", true},
      {false, "ab", false},     {true, kDown, false},
      {false, "\x04", false},   {true, "\x04", false},  // Ctrl+D
  };
  for (const auto& c : cases) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    util::Error err;
    if (c.select) {
      prompt::Select s{"Список", {"a", "b"}, false, 0, pty.console()};
      auto f = pty.Start(s);
      ASSERT_NE(pty.WaitFor("Список"), std::string::npos);
      // With echo, canonical mode and ISIG off, Ctrl+C arrives as a byte for the widget instead of
      // raising a signal.
      EXPECT_EQ(pty.LocalFlags() & (ECHO | ICANON | ISIG), 0u) << "raw while open";
      pty.Type(c.keys);
      if (c.keys.size() > 1 && !c.interrupt) pty.Hangup();
      err = f.get().error();
    } else {
      prompt::Text t{"Текст", "", nullptr, pty.console()};
      auto f = pty.Start(t);
      ASSERT_NE(pty.WaitFor("Текст: "), std::string::npos);
      EXPECT_EQ(pty.LocalFlags() & (ECHO | ICANON | ISIG), 0u) << "raw while open";
      pty.Type(c.keys);
      if (c.keys.size() > 1 && !c.interrupt) pty.Hangup();
      err = f.get().error();
    }
    ASSERT_TRUE(err) << c.keys;
    EXPECT_EQ(err.is(prompt::ErrInterrupt), c.interrupt) << c.keys << ": " << err.message();
    EXPECT_EQ(err.is(prompt::ErrEndOfInput), !c.interrupt) << c.keys << ": " << err.message();
    if (c.interrupt) {
      EXPECT_EQ(err.message(), "^C");
    }
    const bool hungUp = c.keys.size() > 1 && !c.interrupt;  // a gone terminal has no settings to restore
    if (!hungUp) {
      EXPECT_TRUE(pty.Restored()) << c.keys;
      EXPECT_NE(pty.LocalFlags() & ECHO, 0u);
    }
    if (c.select && !hungUp) {
      // Select hides the cursor while open, so after it ends the cursor-show sequence must have
      // been written.
      ASSERT_NE(pty.WaitFor("\x1b[?25h"), std::string::npos) << "cursor shown again";
    }
  }
}

// j/k and Ctrl+N/Ctrl+P move like Down/Up, Home and End jump to the ends, there is no wrap-around,
// and the start cursor is clamped to the last item.
TEST(SelectTerminal, Keys) {
  const std::vector<std::string> items = {"первый", "второй", "третий"};
  struct Case {
    std::string keys;
    size_t cursor;
    size_t want;
  } cases[] = {
      {"\r", 0, 0},
      {"\r", 2, 2},
      {std::string(kDown) + kDown + "\r", 0, 2},
      {std::string(kDown) + kDown + kDown + kDown + "\r", 0, 2},  // no wrap at the end
      {std::string(kUp) + "\r", 0, 0},                             // nor at the start
      {"jjk\r", 0, 1},
      {"\x1bOB\x1bOB\x1bOA\r", 0, 1},  // cursor keys in application mode
      {"\x1b[F\r", 0, 2},
      {std::string("\x1b[H") + kDown + "\r", 2, 1},
      {"\x0e\x10\x0e\r", 0, 1},  // Ctrl+N, Ctrl+P
      {"\r", 9, 2},              // a cursor past the end starts on the last item
  };
  for (const auto& c : cases) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    prompt::Select s{"Выберите", items, true, c.cursor, pty.console()};
    auto f = pty.Start(s);
    ASSERT_NE(pty.WaitFor("Выберите"), std::string::npos);
    pty.Type(c.keys);
    auto r = f.get();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.want) << c.keys;
    // After the answer the widget leaves "label: item" and a line break; a label without its own
    // colon gets ": " added.
    EXPECT_NE(pty.WaitFor("\r\n", pty.WaitFor("Выберите: " + items[c.want])), std::string::npos) << pty.Output();
    EXPECT_TRUE(pty.Restored());
  }
}

// The third constructor argument hides the help line; with it false the help text must appear.
TEST(SelectTerminal, HelpLineAndScrolling) {
  for (bool hide : {false, true}) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    prompt::Select s{"Список", {"a", "b"}, hide, 0, pty.console()};
    auto f = pty.Start(s);
    ASSERT_NE(pty.WaitFor("> a"), std::string::npos);
    pty.Type("\r");
    ASSERT_TRUE(f.get());
    ASSERT_NE(pty.WaitFor("\x1b[?25h", pty.WaitFor("Список: a")), std::string::npos);
    EXPECT_EQ(pty.Output().find("Enter — выбор") == std::string::npos, hide);
  }
  {
    // A label with its own colon gets no second one in the answered line.
    Pty pty;
    ASSERT_TRUE(pty.ok());
    prompt::Select s{"Удалить кластер:", {"Да", "Нет"}, false, 0, pty.console()};
    auto f = pty.Start(s);
    ASSERT_NE(pty.WaitFor("> Да"), std::string::npos);
    pty.Type(std::string(kDown) + "\r");
    ASSERT_TRUE(f.get());
    EXPECT_NE(pty.WaitFor("\x1b[?25h", pty.WaitFor("Удалить кластер: Нет")), std::string::npos) << pty.Output();
    EXPECT_EQ(pty.Output().find("кластер::"), std::string::npos) << pty.Output();
  }
  std::vector<std::string> many;
  // The trailing dot keeps "item1." from matching inside "item11." to "item15.".
  for (int i = 1; i <= 15; ++i) many.push_back("item" + std::to_string(i) + ".");
  Pty pty;
  ASSERT_TRUE(pty.ok());
  prompt::Select s{"Длинный", many, true, 0, pty.console()};
  auto f = pty.Start(s);
  size_t at = pty.WaitFor("> item1.");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(pty.Output().find("item11."), std::string::npos) << "ten items at a time";
  pty.Type("\x1b[F");
  at = pty.WaitFor("> item15.", at);
  ASSERT_NE(at, std::string::npos);
  pty.Type("\r");
  auto r = f.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 14u);
  // the last full drawing before the answer starts at item6
  const std::string out = pty.Output();
  // The last drawing is taken from the last label before the last highlighted item15; with ten
  // rows visible, item15 at the bottom means the window starts at item6.
  const size_t frame = out.rfind("Длинный", out.rfind("> item15."));
  const std::string last = out.substr(frame, out.rfind("> item15.") - frame);
  EXPECT_NE(last.find("item6."), std::string::npos) << last;
  EXPECT_EQ(last.find("item5."), std::string::npos) << last;
}

// ---- the drawing ----

TEST(Screen, WrappedLinesAreRedrawnFromTheirTop) {
  // 10 columns: a 25-character line takes three rows; a redraw goes up to its top.
  Pty pty(10);
  // Screen writes raw escape sequences, so the drawing can be checked byte for byte on a narrow
  // terminal.
  ASSERT_TRUE(pty.ok());
  prompt::Screen screen(pty.console().out);
  screen.Draw({std::string(25, 'a'), "msg"}, 0, 25);  // cursor after the long line: row 2, column 5
  screen.Draw({"b"}, 0, 1);
  screen.Finish({std::string(10, 'c')});  // exactly one row: the new row is already there
  ASSERT_NE(pty.WaitFor("cccccccccc"), std::string::npos);
  const std::string out = pty.Output();
  // Each drawing starts at column 1, clears each line's remainder and everything below, then moves
  // the cursor back up to its row and to its 1-based column: character 25 on 10 columns is row 2,
  // column 5, one row above the message, hence up 1 and column 6.
  const std::string want = "\r" + std::string(25, 'a') + "\x1b[K\r\nmsg\x1b[K\x1b[J\x1b[1A\x1b[6G" +  // first drawing
                           "\x1b[2A\rb\x1b[K\x1b[J\x1b[2G" +  // up two rows, the message line cleared
                           "\r" + std::string(10, 'c') + "\r\n\x1b[J\x1b[1G";  // no line clear on a full row
  EXPECT_EQ(out.substr(0, want.size()), want) << out;
  // The sizes being equal means nothing was written after the final drawing.
  EXPECT_EQ(out.size(), want.size()) << "no second new row after a full row";
}

TEST(DisplayLines, SplitsAndCleans) {
  // A leading tab becomes four spaces, the escape byte is dropped and the text splits at line
  // feeds; SplitChars keeps the two-byte "ё" as one element.
  EXPECT_EQ(prompt::DisplayLines("a\n\tb\x1b"), (std::vector<std::string>{"a", "    b"}));
  EXPECT_EQ(prompt::SplitChars("aё"), (std::vector<std::string>{"a", "ё"}));
}

}  // namespace
