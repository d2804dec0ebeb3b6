// The terminal layer under the widgets: raw mode, keys decoded from the input bytes,
// and a block of lines redrawn in place.
#pragma once

#include <termios.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/interrupt.h"

namespace prompt {

// Puts a terminal into raw mode (no echo, no line buffering, no signal keys, so
// Ctrl+C arrives as a byte) and restores the saved settings when it goes away.
class RawMode {
 public:
  explicit RawMode(int fd) : fd_(fd) {}
  ~RawMode() { Restore(); }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  util::Error Enter();
  void Restore();

 private:
  int fd_;
  bool active_ = false;
  termios saved_{};
  // Puts the mode back (and shows the cursor) when a second signal ends the process.
  std::unique_ptr<util::EmergencyRestorer> emergency_;
};

enum class KeyKind {
  None,  // a byte or sequence without a meaning here
  Char,  // one printable character in `text`
  Enter,
  Interrupt,  // Ctrl+C
  EndOfFile,  // Ctrl+D
  Backspace,
  Delete,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  KillToStart,  // Ctrl+U
  KillToEnd,    // Ctrl+K
  KillWord,     // Ctrl+W
};

struct Key {
  KeyKind kind = KeyKind::None;
  std::string text;
};

// Decodes keys from a terminal in raw mode: control bytes, UTF-8 characters and the
// escape sequences of the cursor and editing keys.
class KeyReader {
 public:
  explicit KeyReader(int fd) : fd_(fd) {}
  // The next key; ErrEndOfInput (or an error wrapping it) when the input is gone.
  util::Expected<Key> Next();

 private:
  util::Expected<unsigned char> Byte();
  // True when another byte arrives within `ms` milliseconds.
  bool Pending(int ms);
  util::Expected<Key> Escape();

  int fd_;
};

// Reads one line from fd byte by byte (nothing past the line is consumed). A last line
// without "\n" counts; a trailing "\r" is dropped. ErrEndOfInput when nothing is left.
util::Expected<std::string> ReadLine(int fd);

// A block of lines drawn at the cursor and redrawn in place. Lines longer than the
// terminal's width wrap; the rows they take are counted so a redraw starts at the top.
class Screen {
 public:
  explicit Screen(int fd) : fd_(fd) {}
  // Replaces the block by `lines` and puts the cursor on line `cursorLine`, character `cursorChar`.
  void Draw(const std::vector<std::string>& lines, size_t cursorLine, size_t cursorChar);
  // Replaces the block by `lines` for good; the output goes on below them.
  void Finish(const std::vector<std::string>& lines);

 private:
  size_t Width() const;

  int fd_;
  size_t cursorRow_ = 0;  // row of the cursor counted from the block's first row
};

// The characters of a UTF-8 text, one string each.
std::vector<std::string> SplitChars(const std::string& s);
// Lines to show for a message: split at "\n", tabs widened, other control bytes dropped.
std::vector<std::string> DisplayLines(const std::string& text);

}  // namespace prompt
