// Compiled into test programs that contact test registries: the process gets a home
// directory of its own (a fresh temporary directory, removed at exit), so the keys of
// the registries it meets are recorded there and never in the real user's files.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

struct IsolatedHome {
  std::string dir;
  IsolatedHome() {
    char tmpl[] = "/tmp/ordctl-test-home-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    dir = tmpl;
    setenv("HOME", dir.c_str(), 1);
  }
  ~IsolatedHome() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const IsolatedHome home;

}  // namespace
