// One local shell command bound to a cancellation context.
#pragma once

#include <string>

#include "util/context.h"
#include "util/error.h"

namespace hostlocal {

struct ShellResult {
  std::string out;    // standard output
  std::string err;    // standard error
  util::Error error;  // start failure, kill or non-zero exit ("exit status 1", "signal: killed")
};

// Runs "/bin/sh -c command" with empty standard input; the shell is killed as soon
// as `ctx` is cancelled or its deadline passes.
ShellResult RunShell(const util::Context& ctx, const std::string& command);

}  // namespace hostlocal
