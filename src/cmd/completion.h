// Shell completion: the bash script and the hidden request it sends back to the program.
//
// The script runs `<program> __complete <words...> <current word>` (or
// __completeNoDesc). The answer is one candidate per line, "value" or
// "value<TAB>description", then a last line ":<directive>".
#pragma once

#include <string>
#include <vector>

#include "cmd/command.h"

namespace cmd {

inline constexpr const char* kCompleteRequest = "__complete";
inline constexpr const char* kCompleteRequestNoDesc = "__completeNoDesc";

// Directive bits of the answer's last line.
enum CompDirective : int {
  CompDefault = 0,     // no candidates: the shell completes file names
  CompError = 1,       // nothing to complete
  CompNoSpace = 2,     // no blank after the completed word
  CompNoFileComp = 4,  // no file names even without candidates
  CompFilterDirs = 16  // complete directory names only
};

struct Completion {
  std::vector<std::string> Candidates;  // "value" or "value\tdescription"
  int Directive = CompDefault;
};

// Candidates for the last word of words (the words after the program name).
Completion Complete(Command& root, const std::vector<std::string>& words, bool descriptions);
// Writes the answer to root's output; returns the exit status.
int RunCompletionRequest(Command& root, const std::vector<std::string>& words, bool descriptions);
// The bash completion script for the program named name.
std::string BashCompletionScript(const std::string& name, bool descriptions);

}  // namespace cmd
