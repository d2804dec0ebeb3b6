// The manual page of the program, rendered from the command tree's own help texts.
#pragma once

#include <string>

#include "cmd/command.h"

namespace cmd {

// A roff page (section 1) naming root and every command under it that help lists:
// each with its long text, usage lines, examples and options, as "--help" shows them.
std::string ManPage(Command& root, const std::string& version);

// Text made safe for roff: backslashes and minus signs escaped, a control
// character ("." or "'") at the start of a line neutralised.
std::string RoffEscape(const std::string& text);

}  // namespace cmd
