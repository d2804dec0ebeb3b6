// Two prompt widgets over the terminal: a text prompt with a default and a live
// validator, and a selection list. On a terminal they read keys in raw mode and
// redraw their lines in place; when standard input is not a terminal they read
// plain lines, so answers can be piped in.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "util/error.h"

namespace prompt {

// "^C": the user pressed Ctrl+C while a widget was open.
extern const util::Error ErrInterrupt;
// "ввод закончен": the input ended (or can no longer be read) before an answer.
// Every later attempt fails the same way, so callers must not ask again.
extern const util::Error ErrEndOfInput;

// Where a widget reads keys and draws. Terminal mode is used when both are terminals,
// the plain-line mode otherwise.
struct Console {
  int in = STDIN_FILENO;
  int out = STDOUT_FILENO;

  bool IsTerminal() const;
  // Writes the whole text to out (failures are ignored: there is nowhere to report them).
  void Write(const std::string& text) const;
};

// A selection list: the cursor moves with the arrow keys (or j/k), Enter chooses.
struct Select {
  std::string label;
  std::vector<std::string> items;
  bool hideHelp = false;
  size_t cursor = 0;  // item under the cursor when the list opens
  Console console;

  // Index of the chosen item (0 for the first); ErrInterrupt or ErrEndOfInput otherwise.
  // Plain-line mode takes an item's number from 1 or its exact text.
  util::Expected<size_t> Run() const;
};

// A text prompt: Enter on an empty line takes the default; while the validator
// refuses the input its message is shown and Enter does not accept it.
struct Text {
  std::string label;
  std::string defaultValue;
  std::function<util::Error(const std::string&)> validate;  // may be empty
  Console console;

  // The accepted answer; ErrInterrupt or ErrEndOfInput otherwise.
  util::Expected<std::string> Run() const;
};

}  // namespace prompt
