// The number of descriptors the process may hold.
#pragma once

namespace util {

// Raises the soft limit of open descriptors to the hard one, so that a run over many
// nodes at once is bounded by the machine's limit, not by the shell's default (often
// 1024). Nothing in the program waits with select(), whose sets stop at 1024. Called
// once by main; a refusal leaves the limit as it was.
void RaiseDescriptorLimit();

}  // namespace util
