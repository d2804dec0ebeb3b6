// Compiled into test programs that contact test registries: the process gets a home
// directory of its own (a fresh temporary directory, removed at exit), so the keys of
// the registries it meets are recorded there and never in the real user's files. Each
// test starts with no registry known: test servers make a new key each and a later
// one may get an earlier one's port.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

struct IsolatedHome : ::testing::EmptyTestEventListener {
  std::string dir;
  IsolatedHome() {
    char tmpl[] = "/tmp/ordctl-test-home-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    dir = tmpl;
    setenv("HOME", dir.c_str(), 1);
  }
  void OnTestStart(const ::testing::TestInfo&) override {
    std::error_code ec;
    std::filesystem::remove_all(dir + "/.ordctl", ec);
  }
  void Remove() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

IsolatedHome* Install() {
  auto* home = new IsolatedHome();  // owned by gtest's listener list
  ::testing::UnitTest::GetInstance()->listeners().Append(home);
  return home;
}

struct Cleanup {
  IsolatedHome* home = Install();
  ~Cleanup() { home->Remove(); }
} cleanup;

}  // namespace
