#include "prompt/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "prompt/prompt.h"
#include "util/format.h"

namespace prompt {

namespace {

// A read failure ends the input for good: retrying a broken descriptor never helps.
util::Error ReadFailure(int err) {
  return util::Error::Wrap(util::Sprintf("ошибка чтения ввода: %s", std::strerror(err)), ErrEndOfInput);
}

util::Error SetupFailure(int err) {
  return util::Error::Wrap(util::Sprintf("ошибка настройки терминала: %s", std::strerror(err)), ErrEndOfInput);
}

// Waits until fd has input (or its end, or a failure, which read then tells); false
// once the run is interrupted by a signal, which ends the prompt like Ctrl+C.
bool AwaitInput(int fd) {
  const int stop = util::InterruptFd();
  pollfd p[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
  for (;;) {
    if (util::InterruptSignal() != 0) return false;
    int r = poll(p, stop >= 0 ? 2 : 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (stop >= 0 && (p[1].revents & POLLIN)) return false;
    return true;
  }
}

// Number of bytes of the UTF-8 character that starts with `lead` (1 for a stray byte).
size_t Utf8Size(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The key named by the final byte of a cursor-key sequence (after "ESC [" or "ESC O").
KeyKind CursorKey(unsigned char final) {
  switch (final) {
    case 'A': return KeyKind::Up;
    case 'B': return KeyKind::Down;
    case 'C': return KeyKind::Right;
    case 'D': return KeyKind::Left;
    case 'H': return KeyKind::Home;
    case 'F': return KeyKind::End;
    default: return KeyKind::None;
  }
}

}  // namespace

util::Error RawMode::Enter() {
  if (active_) return {};
  // A terminal that cannot be set up stays so: no answer can be read from it.
  if (tcgetattr(fd_, &saved_) != 0) return SetupFailure(errno);
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Keys typed ahead stay in the queue (no flush).
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) return SetupFailure(errno);
  active_ = true;
  emergency_ = std::make_unique<util::EmergencyRestorer>([fd = fd_, saved = saved_] {
    (void)tcsetattr(fd, TCSANOW, &saved);
    static const char kShowCursor[] = "\r\n\x1b[?25h";
    (void)!write(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
  });
  return {};
}

void RawMode::Restore() {
  if (!active_) return;
  emergency_.reset();
  while (tcsetattr(fd_, TCSANOW, &saved_) != 0 && errno == EINTR) {
  }
  active_ = false;
}

util::Expected<unsigned char> KeyReader::Byte() {
  for (;;) {
    if (!AwaitInput(fd_)) return ErrInterrupt;
    unsigned char b = 0;
    ssize_t r = read(fd_, &b, 1);
    if (r == 1) return b;
    if (r == 0) return ErrEndOfInput;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return ReadFailure(errno);
  }
}

bool KeyReader::Pending(int ms) {
  pollfd p{fd_, POLLIN, 0};
  for (;;) {
    int r = poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

util::Expected<Key> KeyReader::Escape() {
  // A lone Escape has nothing behind it; sequences arrive in one burst.
  if (!Pending(50)) return Key{};
  auto b = Byte();
  if (!b) return b.error();
  if (*b == 'O') {  // SS3: cursor keys in application mode
    auto f = Byte();
    if (!f) return f.error();
    return Key{CursorKey(*f), {}};
  }
  if (*b != '[') return Key{};  // Alt with a key: nothing here
  // CSI: parameter bytes, intermediate bytes, one final byte.
  std::string params;
  for (;;) {
    auto c = Byte();
    if (!c) return c.error();
    if (*c >= 0x20 && *c <= 0x3F) {
      params += static_cast<char>(*c);
      continue;
    }
    if (*c != '~') return Key{CursorKey(*c), {}};  // any other final byte ends an unknown sequence
    const std::string first = params.substr(0, params.find(';'));
    if (first == "1" || first == "7") return Key{KeyKind::Home, {}};
    if (first == "4" || first == "8") return Key{KeyKind::End, {}};
    if (first == "3") return Key{KeyKind::Delete, {}};
    return Key{};
  }
}

util::Expected<Key> KeyReader::Next() {
  auto b = Byte();
  if (!b) return b.error();
  const unsigned char c = *b;
  switch (c) {
    case 3: return Key{KeyKind::Interrupt, {}};
    case 4: return Key{KeyKind::EndOfFile, {}};
    case '\r':
    case '\n': return Key{KeyKind::Enter, {}};
    case 127:
    case 8: return Key{KeyKind::Backspace, {}};
    case 1: return Key{KeyKind::Home, {}};
    case 5: return Key{KeyKind::End, {}};
    case 2: return Key{KeyKind::Left, {}};
    case 6: return Key{KeyKind::Right, {}};
    case 16: return Key{KeyKind::Up, {}};
    case 14: return Key{KeyKind::Down, {}};
    case 21: return Key{KeyKind::KillToStart, {}};
    case 11: return Key{KeyKind::KillToEnd, {}};
    case 23: return Key{KeyKind::KillWord, {}};
    case 27: return Escape();
    default: break;
  }
  if (c < 0x20) return Key{};
  std::string text(1, static_cast<char>(c));
  const size_t size = c < 0x80 ? 1 : Utf8Size(c);
  if (c >= 0x80 && size == 1) return Key{};  // a stray continuation byte
  while (text.size() < size) {
    auto more = Byte();
    if (!more) return more.error();
    if ((*more & 0xC0) != 0x80) return Key{};  // broken character: dropped
    text += static_cast<char>(*more);
  }
  return Key{KeyKind::Char, text};
}

util::Expected<std::string> ReadLine(int fd) {
  std::string line;
  for (;;) {
    if (!AwaitInput(fd)) return ErrInterrupt;
    char c = 0;
    ssize_t r = read(fd, &c, 1);
    if (r == 1) {
      if (c == '\n') break;
      line += c;
      continue;
    }
    if (r == 0) {
      if (line.empty()) return ErrEndOfInput;
      break;
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return ReadFailure(errno);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

size_t Screen::Width() const {
  winsize ws{};
  if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void Screen::Draw(const std::vector<std::string>& lines, size_t cursorLine, size_t cursorChar) {
  const size_t width = Width();
  std::string s;
  if (cursorRow_ > 0) s += util::Sprintf("\x1b[%dA", cursorRow_);
  // Each line is written over the old one and only the rest cleared: a clear of the whole
  // screen (the block at the top) makes some terminals push the old screen into their history.
  s += "\r";
  size_t row = 0;  // first row of the current line
  size_t targetRow = 0, targetCol = 0, endRow = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) s += "\r\n";
    s += lines[i];
    const size_t len = util::Utf8Length(lines[i]);
    // On a full row the cursor waits on the last column, where a clear would take the last character.
    if (len == 0 || len % width != 0) s += "\x1b[K";
    if (i == cursorLine) {
      targetRow = row + cursorChar / width;
      targetCol = cursorChar % width;
    }
    const size_t rows = len == 0 ? 1 : (len + width - 1) / width;
    endRow = row + rows - 1;
    if (i + 1 == lines.size() && len > 0 && len % width == 0) {
      // The terminal holds the cursor on the last column; a new row makes the
      // position after the text a real one.
      s += "\r\n";
      endRow = row + rows;
    }
    row += rows;
  }
  s += "\x1b[J";  // lines of a longer earlier drawing
  if (endRow > targetRow) s += util::Sprintf("\x1b[%dA", endRow - targetRow);
  s += util::Sprintf("\x1b[%dG", targetCol + 1);
  cursorRow_ = targetRow;
  Console{STDIN_FILENO, fd_}.Write(s);
}

void Screen::Finish(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  const size_t len = util::Utf8Length(lines.back());
  Draw(lines, lines.size() - 1, len);
  const size_t width = Width();
  // After a line that fills its last row Draw already moved to a new row.
  if (len == 0 || len % width != 0) Console{STDIN_FILENO, fd_}.Write("\r\n");
  cursorRow_ = 0;
}

std::vector<std::string> SplitChars(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    size_t n = Utf8Size(static_cast<unsigned char>(s[i]));
    if (i + n > s.size()) n = s.size() - i;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

std::vector<std::string> DisplayLines(const std::string& text) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == '\n') out.emplace_back();
    else if (c == '\t') out.back() += "    ";
    else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
    else out.back() += c;
  }
  return out;
}

}  // namespace prompt
