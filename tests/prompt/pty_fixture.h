// A pseudo-terminal for widget tests: the widget runs on the slave side in a thread of
// its own, the test types on the master side and reads everything the widget drew.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "prompt/prompt.h"

namespace prompttest {

class Pty {
 public:
  explicit Pty(unsigned short cols = 80) {
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = cols;
    int m = -1;
    ok_ = openpty(&m, &slave_, nullptr, nullptr, &ws) == 0;
    master_ = m;
    if (ok_) tcgetattr(slave_, &initial_);
    reader_ = std::thread([this] { Read(); });
  }
  ~Pty() {
    stop_ = true;
    reader_.join();
    if (master_ >= 0) close(master_.load());
    if (slave_ >= 0) close(slave_);
  }

  bool ok() const { return ok_; }
  prompt::Console console() const { return {slave_, slave_}; }

  // Runs the widget's Run() in a thread.
  template <class W>
  auto Start(const W& widget) {
    return std::async(std::launch::async, [widget] { return widget.Run(); });
  }

  void Type(const std::string& keys) { (void)!write(master_, keys.data(), keys.size()); }
  // Closes the typing side: the widget's next read fails.
  void Hangup() {
    close(master_.exchange(-1));
  }

  // Waits (at most 5 s) until the output holds `text` past `from`; the position after it, or npos.
  size_t WaitFor(const std::string& text, size_t from = 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> l(mu_);
        size_t at = out_.find(text, from);
        if (at != std::string::npos) return at + text.size();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::string::npos;
  }
  std::string Output() {
    std::lock_guard<std::mutex> l(mu_);
    return out_;
  }

  // The slave's settings equal those before the widget ran.
  bool Restored() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now.c_lflag == initial_.c_lflag && now.c_iflag == initial_.c_iflag && now.c_cc[VMIN] == initial_.c_cc[VMIN];
  }
  tcflag_t LocalFlags() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now.c_lflag;
  }

 private:
  void Read() {
    char buf[4096];
    while (!stop_) {
      int fd = master_;
      if (fd < 0) return;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> l(mu_);
      // The terminal turns every "\n" into "\r\n" on output; the widgets send "\r\n".
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == '\n' && out_.size() >= 2 && out_.compare(out_.size() - 2, 2, "\r\r") == 0) out_.pop_back();
        out_ += buf[i];
      }
    }
  }

  std::atomic<int> master_{-1};
  int slave_ = -1;
  bool ok_ = false;
  termios initial_{};
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string out_;
  std::thread reader_;
};

// A pipe whose read end is a widget's input and a temporary file for its output.
class Lines {
 public:
  explicit Lines(const std::string& input) {
    int p[2];
    if (pipe(p) == 0) {
      (void)!write(p[1], input.data(), input.size());
      close(p[1]);
      in_ = p[0];
    }
    char name[] = "/tmp/prompt-out-XXXXXX";
    out_ = mkstemp(name);
    if (out_ >= 0) unlink(name);
  }
  ~Lines() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
  }
  prompt::Console console() const { return {in_, out_}; }
  std::string Output() const {
    std::string s;
    char buf[4096];
    ssize_t n;
    off_t off = 0;
    while ((n = pread(out_, buf, sizeof buf, off)) > 0) {
      s.append(buf, static_cast<size_t>(n));
      off += n;
    }
    return s;
  }

 private:
  int in_ = -1, out_ = -1;
};

}  // namespace prompttest
