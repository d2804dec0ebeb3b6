// Running the command line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cmd/commands.h"

namespace cmd {

// Copies the build settings into the variables the flows read.
void SetBinaryVersion();
// Runs the command line (without the program name) and returns the exit status:
// 0 on success, 1 after printing "Error: <message>" on err.
int Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Env& env);
// The program's entry: the program's own flows and build settings, stdout and stderr.
int Main(int argc, char** argv);

}  // namespace cmd
