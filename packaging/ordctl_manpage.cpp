// Writes the manual page of ordctl to standard output. The build runs it, so the
// page always shows the help texts of the binary it ships with.
#include <iostream>

#include "cmd/commands.h"
#include "cmd/manpage.h"

int main() {
  cmd::Env env{cmd::Flows{}, cmd::BuildInfo::Default()};
  auto root = cmd::NewRootCommand(env);
  std::cout << cmd::ManPage(*root, env.build.Version);
  return std::cout.good() ? 0 : 1;
}
