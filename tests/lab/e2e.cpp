/*
 * Builds an end-to-end fixture and runs the built program against it. Env objects come only from
 * Env::Start, which creates a temporary base directory, starts the lab, runs the e2e shell
 * script's home and nodes steps, then serves an HTTPS registry and records its key pin and
 * packages; the destructor undoes this in reverse. RunProgram forks the program into its own
 * process group, drains stdout and stderr with poll, splits stdout into timestamped lines for an
 * optional watcher, and reports exit status and rusage. The node helpers either copy a program
 * into a node or run one through the node's enter command after an isolation check.
 */
#include "lab/e2e.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/build_settings.h"
#include "util/text.h"

#ifndef ORDLAB_E2E_SCRIPT
#error "e2e.cpp needs ORDLAB_E2E_SCRIPT (tests/lab/e2e.cmake sets it)"
#endif

namespace teste2e {
namespace {

// Runs the e2e script under bash with a subcommand and its arguments, quoted into one shell line,
// and returns RunLocal's exit status with the output in *out.
int Script(const std::vector<std::string>& args, std::string* out) {
  std::vector<std::string> all = {"/bin/bash", ORDLAB_E2E_SCRIPT};
  all.insert(all.end(), args.begin(), args.end());
  return testlab::RunLocal(QuoteArgs(all), out);
}

// For example, {2, 500000} gives 2.5.
double Seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; }

}  // namespace

// Each argument is quoted separately and joined with single spaces, so the result can be pasted
// into a shell or passed to RunLocal as is.
std::string QuoteArgs(const std::vector<std::string>& args) {
  std::vector<std::string> q;
  for (const auto& a : args) q.push_back(util::ShellQuote(a));
  return util::Join(q, " ");
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& home,
                     const std::string& cwd, std::chrono::seconds limit, const LineWatcher& watch) {
  RunResult r;
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  r.commandLine = QuoteArgs(argv);
  int out[2], err[2];
  // Close-on-exec keeps the parent's pipe ends out of the executed program; the copies dup2 makes
  // onto 1 and 2 lose the flag, so the program still writes to them.
  if (pipe2(out, O_CLOEXEC) != 0) {
    r.err = "pipe: " + std::string(std::strerror(errno));
    return r;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    r.err = "pipe: " + std::string(std::strerror(errno));
    return r;
  }
  // The pointers point into argv's and the strings' own buffers, so these must stay alive until
  // execve; building them before fork leaves the child only dup2, chdir and execve to do.
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::string homeVar = "HOME=" + home;
  std::string pathVar = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  // The program sees only HOME and this fixed PATH.
  std::vector<char*> cenv = {homeVar.data(), pathVar.data(), nullptr};

  // The deadline, each line's timestamp and wallSeconds all count from this point, just before
  // fork.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) {
    r.err = "fork: " + std::string(std::strerror(errno));
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    return r;
  }
  if (pid == 0) {
    // Both child and parent set the group, so it exists whichever runs first, and kill(-pid) then
    // reaches the program and any descendants left in it.
    setpgid(0, 0);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A failed chdir exits with 126 and a failed execve with 127, which the caller sees as an
    // ordinary exit status.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  setpgid(pid, pid);
  // The parent must close its write ends, or read would never return 0 and the loop would only end
  // at the deadline.
  close(out[1]);
  close(err[1]);
  const auto deadline = start + limit;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  size_t lineStart = 0;  // first byte of standard output not yet in outLines
  while (open > 0) {
    // Rechecked on every pass, so a program that keeps its pipes open past the limit is killed
    // even while it stays silent.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    // Waits at most one second per call; with 2500 ms left, the timeout is 1000.
    int n = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    // An interrupted poll just loops again, and any other poll error stops the reading.
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // Closed pipes have fd -1, which poll ignores. POLLHUP and POLLERR are included so the final
      // read sees end of file and the pipe is closed.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[8192];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
        if (i == 0) {
          const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          // Takes complete lines from lineStart onward. With out "ab\ncd" and lineStart 0, "ab" is
          // recorded and lineStart becomes 3, while "cd" waits for its newline. Output without a
          // final newline never reaches outLines, and all lines from one read share the same time.
          for (size_t nl; (nl = r.out.find('\n', lineStart)) != std::string::npos; lineStart = nl + 1) {
            r.outLines.push_back({at, r.out.substr(lineStart, nl - lineStart)});
            // The watcher runs inside the read loop, so the pipes are not drained while it works.
            if (watch) watch(pid, r.outLines.back());
          }
        }
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  rusage ru{};
  // Blocks until the child exits, retrying when interrupted. After a timeout, the earlier SIGKILL
  // guarantees the child exits.
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  // Whatever the program left running in its group does not outlive the run.
  kill(-pid, SIGKILL);
  r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpuSeconds = Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
  r.maxRssKiB = ru.ru_maxrss;
  // Status stays -1 after a timeout or a death by signal.
  if (!r.timedOut && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

std::string Env::DefaultProgram() {
#ifdef ORDCTL_BINARY
  return ORDCTL_BINARY;
#else
  return "";
#endif
}

std::vector<std::string> Env::SupportedVersions() { return {settings::kOrdctlVersion, ""}; }

std::unique_ptr<Env> Env::Start(int nodes, std::string* error, const EnvOptions& options,
                                const std::string& program) {
  // The program must exist and be executable before anything else is created.
  if (program.empty() || access(program.c_str(), X_OK) != 0) {
    *error = "программа не собрана: " + program;
    return nullptr;
  }
  std::unique_ptr<Env> env(new Env());
  env->program_ = program;
  // mkdtemp replaces the Xs in place, so tmpl then holds the created directory.
  char tmpl[] = "/tmp/ordctl-e2e-XXXXXX";
  if (!mkdtemp(tmpl)) {
    *error = "mkdtemp: " + std::string(std::strerror(errno));
    return nullptr;
  }
  env->base_ = tmpl;
  env->home_ = env->base_ + "/home";
  env->lab_ = testlab::Lab::Start(nodes, error, "node", options.sshdOnLoopback);
  // Every later failure releases env, whose destructor stops the lab and removes base_.
  if (!env->lab_) return nullptr;
  std::string out;
  if (Script({"home", env->home_, env->lab_->KeyPath()}, &out) != 0) {
    *error = "e2e.sh home: " + out;
    return nullptr;
  }
  // The timings go as std::to_string text, so 1 becomes "1.000000" and 0.2 becomes "0.200000".
  if (Script({"nodes", env->lab_->id(), std::to_string(options.jobCompleteSeconds),
              std::to_string(options.serviceReadySeconds)},
             &out) != 0) {
    *error = "e2e.sh nodes: " + out;
    return nullptr;
  }
  // The counter numbers each registry directory (registry1 here, then registry2 and so on from
  // Env::ServeRegistry), so directories never collide.
  const std::string registryDir = env->base_ + "/registry" + std::to_string(++env->registries_);
  env->registry_ = teste2e::ServeRegistry(registryDir, options.versions.empty() ? SupportedVersions() : options.versions,
                                          error, testlab::Lab::kMachineAddr);
  if (!env->registry_) return nullptr;
  // The lab's registries are known to the administrator, as its nodes' host keys are.
  if (std::string why = KnowRegistry(env->home_, *env->registry_); !why.empty()) {
    *error = why;
    return nullptr;
  }
  // Packages are recorded for this first registry only.
  if (std::string why = RecordServedPackages(*env->lab_, registryDir); !why.empty()) {
    *error = why;
    return nullptr;
  }
  return env;
}

// The registry and lab are released before their files are removed. Removal happens only when
// base_ carries the mkdtemp prefix, so an Env whose mkdtemp failed removes nothing; rm's output is
// ignored.
Env::~Env() {
  registry_.reset();
  lab_.reset();
  if (base_.rfind("/tmp/ordctl-e2e-", 0) == 0) {
    std::string out;
    testlab::RunLocal("rm -rf " + util::ShellQuote(base_), &out);
  }
}

// Const but bumps the mutable counter. The caller owns the returned registry, and its packages are
// not recorded with the nodes.
std::unique_ptr<testlab::HttpsFixture> Env::ServeRegistry(const std::vector<std::string>& versions,
                                                          std::string* error) const {
  auto registry = teste2e::ServeRegistry(base_ + "/registry" + std::to_string(++registries_), versions, error,
                                         testlab::Lab::kMachineAddr);
  if (!registry) return nullptr;
  if (std::string why = KnowRegistry(home_, *registry); !why.empty()) {
    *error = why;
    return nullptr;
  }
  return registry;
}

// The public key is taken from the certificate, encoded as DER, hashed with SHA-256 and
// base64-encoded; trailing newlines are stripped.
std::string RegistryPin(const std::string& certPem) {
  std::string out;
  if (testlab::RunLocal("openssl x509 -pubkey -noout -in " + util::ShellQuote(certPem) +
                            " | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64",
                        &out) != 0)
    return "";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return "sha256//" + out;
}

std::string KnowRegistry(const std::string& home, const testlab::HttpsFixture& registry) {
  const std::string pin = RegistryPin(registry.CertDir() + "/cert.pem");
  // An empty digest output leaves just the prefix, which counts as failure here.
  if (pin == "sha256//") return "openssl: no pin of " + registry.CertDir() + "/cert.pem";
  const std::string dir = home + "/.ordctl";
  std::string out;
  // Creates the directory with mode 0700 and the file with mode 0600, then appends a "HOST:PORT
  // PIN" line. Lines accumulate across registries and duplicates are not checked.
  if (testlab::RunLocal("install -d -m 0700 " + util::ShellQuote(dir) + " && touch " +
                            util::ShellQuote(dir + "/known_registries") + " && chmod 0600 " +
                            util::ShellQuote(dir + "/known_registries") + " && printf '%s %s\\n' " +
                            util::ShellQuote(registry.HostPort()) + " " + util::ShellQuote(pin) + " >> " +
                            util::ShellQuote(dir + "/known_registries"),
                        &out) != 0)
    return "known registries: " + out;
  return "";
}

std::string RecordServedPackages(const testlab::Lab& lab, const std::string& dir) {
  std::string out;
  if (Script({"packages", lab.id(), dir}, &out) != 0) return "e2e.sh packages: " + out;
  return "";
}

std::unique_ptr<testlab::HttpsFixture> ServeRegistry(const std::string& dir, const std::vector<std::string>& versions,
                                                     std::string* error, const std::string& bindAddr) {
  std::vector<std::string> args = {"registry", dir};
  args.insert(args.end(), versions.begin(), versions.end());
  std::string out;
  // Empty versions are refused without running the script, leaving *error as the bare prefix.
  if (versions.empty() || Script(args, &out) != 0) {
    *error = "e2e.sh registry: " + out;
    return nullptr;
  }
  // The directory is served only after the script has filled it.
  return testlab::HttpsFixture::ServeDir(dir, error, bindAddr);
}

RunResult RunInNode(const testlab::Node& node, const std::string& program, const std::vector<std::string>& args,
                    std::chrono::seconds limit) {
  if (std::string why = node.CheckOwnPaths(); !why.empty()) {
    RunResult r;
    r.commandLine = QuoteArgs(args);
    r.err = "lab: " + node.name + " is not isolated, nothing was run: " + why;
    return r;
  }
  // The first element of the enter command is executed; its remaining arguments come first, then
  // the program and its arguments. The child's HOME and cwd are set before the enter command runs.
  std::vector<std::string> enter = node.EnterArgs();
  std::vector<std::string> all(enter.begin() + 1, enter.end());
  all.push_back(program);
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(enter[0], all, "/root", "/", limit);
}

std::string CopyProgramIntoNode(const testlab::Node& node, const std::string& program, std::string* error) {
  // With no '/', rfind gives npos, npos + 1 wraps to 0, and the whole name is used.
  const std::string inNode = "/var/lib/ordlab/" + program.substr(program.rfind('/') + 1);
  std::string out;
  // HostPath gives the host-side location of the node's path, so a plain install on this machine
  // places the file inside the node.
  if (testlab::RunLocal("install -m 0755 " + util::ShellQuote(program) + " " +
                            util::ShellQuote(node.HostPath(inNode)),
                        &out) != 0) {
    *error = "copy of " + program + " into " + node.name + ": " + out;
    return "";
  }
  return inNode;
}

std::vector<std::string> Env::InstallArgs(const std::string& command, const std::vector<std::string>& masters,
                                          const std::vector<std::string>& workers,
                                          const std::vector<std::string>& extra) const {
  // For example, masters {"a", "b"} add "--master-nodes a,b"; an empty list adds no flag.
  std::vector<std::string> args = {"install", command, "--ssh-user", testlab::Lab::kSudoUser,
                                   "--ssh-private-key", keyPath()};
  if (!masters.empty()) args.insert(args.end(), {"--master-nodes", util::Join(masters, ",")});
  if (!workers.empty()) args.insert(args.end(), {"--worker-nodes", util::Join(workers, ",")});
  args.insert(args.end(), {"--registry", registry()});
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

RunResult Env::Run(const std::vector<std::string>& args, std::chrono::seconds limit, const LineWatcher& watch) const {
  // The home serves as both HOME and working directory.
  return RunProgram(program_, args, home_, home_, limit, watch);
}

int Env::Kubectl(const std::string& kubeconfig, const std::string& args, std::string* out) const {
  // args is appended unquoted, so callers pass ready shell text.
  return testlab::RunLocal("HOME=" + util::ShellQuote(home_) + " kubectl --request-timeout=10s --kubeconfig " +
                               util::ShellQuote(kubeconfig) + " " + args,
                           out);
}

std::string Env::ResetNodes() const {
  // Stops at the first node that fails, leaving earlier nodes already reset. Calls are cleared
  // only after a successful reset.
  for (const auto& n : lab_->nodes()) {
    std::string out;
    // kubeadm's outcome is discarded; because of ';', rm always runs and its status is the one
    // returned.
    if (n.Exec("kubeadm reset -f >/dev/null 2>&1; rm -rf /etc/ordd/nci.json /var/lib/ordlab/ordd.status.pos "
               "/var/lib/ordlab/kubectl /var/lib/ordlab/standin/kubeadm.*",
               &out) != 0)
      return n.name + ": " + out;
    n.ClearCalls();
  }
  return "";
}

}  // namespace teste2e
