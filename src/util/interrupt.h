// The run's interruption: SIGINT, SIGTERM and SIGHUP cancel the process's root context.
//
// HandleInterrupts, called by main before any other thread starts, blocks the three
// signals in every thread and starts one thread that waits for them. The first signal
// cancels RootContext() (every context derived from it ends: waits, polls, commands on
// the nodes) and makes InterruptFd() readable, which wakes a prompt blocked on input.
// The run then cleans up and returns its error. A second signal ends the process at
// once with status 1, after the emergency restorers (the terminal's mode and cursor)
// have run.
#pragma once

#include <functional>

#include "util/context.h"
#include "util/error.h"

namespace util {

// "прервано пользователем": the run was cancelled by a signal.
extern const Error ErrInterrupted;

// The context every run derives its own from.
Context RootContext();

// Why a context ended: ErrInterrupted when a signal cancelled it, "context canceled"
// when its owner did, "context deadline exceeded" at its deadline.
Error ContextError(const Context& ctx);

// Once per process, before other threads exist; later calls do nothing.
void HandleInterrupts();

// The first signal received (SIGINT, SIGTERM, SIGHUP), 0 before any.
int InterruptSignal();

// A descriptor that becomes readable at the first signal and stays so; -1 when the
// signals are not handled (a library used without HandleInterrupts).
int InterruptFd();

// While it lives, `restore` runs when a second signal ends the process at once. It must
// be async-safe in spirit: plain system calls only (tcsetattr, write).
class EmergencyRestorer {
 public:
  explicit EmergencyRestorer(std::function<void()> restore);
  ~EmergencyRestorer();
  EmergencyRestorer(const EmergencyRestorer&) = delete;
  EmergencyRestorer& operator=(const EmergencyRestorer&) = delete;

 private:
  size_t id_;
};

// Work that must still be done at the end of a run, interrupted or not (removal of
// temporary copies left on the nodes). Registered once by its owner; run by FinishRun.
void AtRunEnd(std::function<void()> work);
void FinishRun();

}  // namespace util
