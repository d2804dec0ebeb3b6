#include "cmd/execute.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cmd/completion.h"
#include "cmd/errors.h"
#include "cmd/usage.h"
#include "consoleinterface/binary_version.h"
#include "util/build_settings.h"
#include "util/format.h"
#include "util/descriptor_limit.h"
#include "util/interrupt.h"

namespace cmd {

namespace {

bool FlagOn(Command& c, const std::string& name) {
  Flag* f = c.LookupFlag(name);
  return f && f->Type() == OptionType::Bool && f->Value->Changed && f->Value->Bool;
}

util::Error RunCommand(Command& root, const std::vector<std::string>& args, const Env& env) {
  auto found = Find(root, args);
  if (!found) return found.error();
  Command& c = *found->Cmd;
  std::vector<std::string> positional;
  if (auto err = c.ParseFlags(found->Args, positional)) return err;
  if (FlagOn(c, "help")) {
    c.Out() << HelpString(c);
    return {};
  }
  if (&c == &root && FlagOn(c, "version")) {
    c.Out() << VersionTemplate(root, env.build);
    return {};
  }
  if (!c.Runnable()) {
    c.Out() << HelpString(c);
    return {};
  }
  if (c.Args == Command::ArgsPolicy::None && !positional.empty()) {
    return util::Errorf("unknown command %q for %q", positional.front(), c.CommandPath());
  }
  if (c.PreRun) {
    if (auto err = c.PreRun(c, positional)) return err;
  }
  if (auto err = c.ValidateRequiredFlags()) return err;
  if (auto err = c.ValidateFlagGroups()) return err;
  return c.Run(c, positional);
}

}  // namespace

void SetBinaryVersion() {
  consoleinterface::OrdctlBinaryVersion = settings::kOrdctlVersion;
  consoleinterface::OrdctlBinaryBuildType = settings::kOrdctlBuildType;
}

int Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Env& env) {
  // Errors are values; an exception that still comes up to here is a fault of the
  // program, reported like any error instead of ending the process with an abort.
  util::Error e;
  try {
    auto root = NewRootCommand(env);
    root->SetOutput(&out, &err);
    if (!args.empty() && (args[0] == kCompleteRequest || args[0] == kCompleteRequestNoDesc)) {
      return RunCompletionRequest(*root, {args.begin() + 1, args.end()}, args[0] == kCompleteRequest);
    }
    e = RunCommand(*root, args, env);
  } catch (const std::exception& ex) {
    e = util::Errorf("непредвиденная ошибка программы: %s", ex.what());
  } catch (...) {
    e = util::Error::New("непредвиденная ошибка программы");
  }
  if (e) {
    // A step that ended under a signal says so, whatever its own cause was.
    if (util::InterruptSignal() && !util::Is(e, util::ErrInterrupted) && !util::Is(e, ErrSigInt))
      e = util::Errorf("%s: %w", e.message(), util::ErrInterrupted);
    err << "Error: " << e.message() << "\n";
    return 1;
  }
  return 0;
}

int Main(int argc, char** argv) {
  util::HandleInterrupts();  // before any other thread exists
  util::RaiseDescriptorLimit();
  SetBinaryVersion();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  Env env{Flows::Default(), BuildInfo::Default()};
  int rc = Execute(args, std::cout, std::cerr, env);
  util::FinishRun();  // what a cancelled step left on the nodes
  // Output that did not reach standard output (a full disk, a closed descriptor) is a
  // failure of the command, not a success.
  errno = 0;
  std::cout.flush();  // flushes stdout too
  int cause = std::cout.good() ? 0 : errno;
  if (std::fflush(stdout) != 0) cause = errno;
  if (!std::cout.good() || std::ferror(stdout)) {
    const std::string reason = cause != 0 ? std::strerror(cause) : "ошибка вывода";
    std::cerr << "Error: " << util::Sprintf("ошибка записи в стандартный вывод: %s", reason) << "\n";
    std::cerr.flush();
    return 1;
  }
  return rc;
}

}  // namespace cmd
