/*
 * Drives the lab.sh script from C++ tests and reads the state it leaves on disk. Lab::Start runs
 * the script's up command and parses the instance and node lines it prints into a Lab; the
 * destructor runs down with the same id. Shared keeps one such Lab per process in a global and
 * replaces it when more nodes are asked for. Node methods work only from a node's state directory:
 * the sshd pid file gives the process whose namespaces Exec and EnterArgs enter, binds.table maps
 * node paths into that directory, and calls.log holds the recorded program calls. Every command
 * here runs through RunLocal, so /bin/sh sees it and its standard error is merged into its output.
 */
#include "lab/lab.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>

namespace testlab {
namespace {

// Wraps s in single quotes for /bin/sh, so that spaces and other shell characters stay literal;
// each embedded quote closes the quoting, adds an escaped quote and reopens it, e.g. it's becomes
// 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Directory part of the ORDLAB_SCRIPT path; binds.table is looked up next to the script.
std::string LabSourceDir() {
  std::string script = ORDLAB_SCRIPT;
  return script.substr(0, script.rfind('/'));
}

// Splits on sep with getline, so adjacent separators give empty fields ("a\t\tb" gives {"a", "",
// "b"}), while a trailing separator adds no empty last field.
std::vector<std::string> Fields(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(line);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  return out;
}

// Strips trailing newlines and spaces, so a pid file holding "1234\n" yields "1234".
std::string TrimNewline(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

int RunLocal(const std::string& command, std::string* out) {
  // Appending 2>&1 merges standard error into what is read back, so *out holds both streams
  // interleaved.
  std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string text;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
  int status = ::pclose(p);
  if (out) *out = text;
  // The result is -1 when popen fails or when the command did not exit normally (e.g. it was
  // killed by a signal), else its exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadLocalFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Picks the longest binds.table target that equals nodePath or is a directory prefix of it; with
// targets /etc and /etc/ordd, "/etc/ordd/x" maps to dir/fs/<name of /etc/ordd>/x.
std::string Node::HostPath(const std::string& nodePath) const {
  std::ifstream table(LabSourceDir() + "/binds.table");
  std::string line, best, bestName;
  while (std::getline(table, line)) {
    std::istringstream in(line);
    std::string name, target, kind;
    // Rows with fewer than three fields and rows whose first token starts with '#' are skipped.
    if (!(in >> name >> target >> kind) || name[0] == '#') continue;
    // Comparing against target + "/" keeps a target /etc/ordd from matching /etc/orddx.
    bool match = nodePath == target || (nodePath.compare(0, target.size() + 1, target + "/") == 0);
    if (match && target.size() > best.size()) {
      best = target;
      bestName = name;
    }
  }
  if (best.empty()) return "";
  return dir + "/fs/" + bestName + nodePath.substr(best.size());
}

std::vector<Call> Node::Calls() const {
  std::vector<Call> calls;
  std::istringstream in(ReadLocalFile(dir + "/fs/var_lib_ordlab/calls.log"));
  std::string line;
  while (std::getline(in, line)) {
    // A line is [time] user sudo-user program args... separated by tabs; lines with fewer than
    // three fields after the optional time are dropped.
    auto f = Fields(line, '\t');
    // Some stand-ins put the time of the call first (bash's EPOCHREALTIME, whose
    // decimal mark follows the locale); no user name looks like it.
    double time = 0;
    static const std::regex kTime("([0-9]+)[.,]([0-9]+)");
    std::smatch m;
    if (!f.empty() && std::regex_match(f[0], m, kTime)) {
      // The two digit groups are rejoined with '.', so "12,5" and "12.5" both parse as 12.5
      // whatever the locale.
      time = std::stod(m[1].str() + "." + m[2].str());
      f.erase(f.begin());
    }
    if (f.size() < 3) continue;
    // A sudo user of "-" is stored as "", meaning the call was not made through sudo.
    Call c{time, f[0], f[1] == "-" ? "" : f[1], f[2], {f.begin() + 3, f.end()}};
    calls.push_back(std::move(c));
  }
  return calls;
}

// Truncates calls.log to empty; the temporary stream is destroyed at the end of the statement.
void Node::ClearCalls() const { std::ofstream(dir + "/fs/var_lib_ordlab/calls.log", std::ios::trunc); }

int Node::Exec(const std::string& command, std::string* out) const {
  // The node's sshd pid identifies a process already inside the node's network, mount and UTS
  // namespaces, which nsenter then joins.
  std::string pid = TrimNewline(ReadLocalFile(dir + "/ssh/sshd.pid"));
  return RunLocal("nsenter -t " + Quote(pid) + " -n -m -u -- /bin/sh -c " + Quote(command), out);
}

std::string Node::CheckOwnPaths() const {
  std::string out;
  const std::string script = dir + "/node-check.sh";
  // Without a readable node-check.sh the reason is returned instead of running anything.
  if (::access(script.c_str(), R_OK) != 0) return "no " + script;
  std::string command;
  for (const auto& a : EnterArgs()) command += Quote(a) + " ";
  int rc = RunLocal(command + "/bin/bash " + Quote(script) + " " + Quote(dir), &out);
  if (rc == 0) return "";
  // A failing check with no output still returns a non-empty message, so callers can treat ""
  // alone as success.
  return out.empty() ? "the check of the node's paths failed (status " + std::to_string(rc) + ")" : out;
}

std::vector<std::string> Node::EnterArgs() const {
  std::string pid = TrimNewline(ReadLocalFile(dir + "/ssh/sshd.pid"));
  return {"/usr/bin/nsenter", "-t", pid, "-n", "-m", "-u", "--"};
}

std::string Lab::Unavailable() {
  if (::geteuid() != 0) return "the lab needs root";
  if (::access("/usr/sbin/sshd", X_OK) != 0) return "no /usr/sbin/sshd (run scripts/setup.sh)";
  // The probe namespace is named after this process's pid so that concurrent test processes do not
  // collide; it is deleted right after it is created.
  std::string probe = "ordlab-probe-" + std::to_string(::getpid()), out;
  if (RunLocal("ip netns add " + probe, &out) != 0) return "network namespaces unavailable: " + out;
  (void)RunLocal("ip netns del " + probe);
  if (RunLocal("unshare -m -u --propagation private true", &out) != 0) return "mount namespaces unavailable: " + out;
  return "";
}

std::unique_ptr<Lab> Lab::Start(int n, std::string* error, const std::string& hostPrefix, bool sshdOnLoopback) {
  std::string out;
  int rc = RunLocal("bash " + Quote(ORDLAB_SCRIPT) + " up -n " + std::to_string(n) + " -o " +
                        std::to_string(::getpid()) + " -h " + Quote(hostPrefix) + (sshdOnLoopback ? " -r" : ""),
                    &out);
  // The Lab is built even when the script failed, so that an instance id it printed still reaches
  // the destructor and gets torn down.
  std::unique_ptr<Lab> lab(new Lab());
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    auto f = Fields(line, ' ');
    if (f.size() == 3 && f[0] == "instance") {
      lab->id_ = f[1];
      lab->dir_ = f[2];
    } else if (f.size() == 5 && f[0] == "node") {
      // Node lines read "node NAME ADDR DIR HOSTNAME"; netns is then read from the netns file in
      // the node's directory.
      Node node{f[1], f[2], f[3], f[4], ""};
      node.netns = TrimNewline(ReadLocalFile(node.dir + "/netns"));
      lab->nodes_.push_back(node);
    }
  }
  // Fewer or more nodes than requested also count as failure; returning nullptr destroys lab,
  // which runs down when an id was parsed.
  if (rc != 0 || lab->id_.empty() || static_cast<int>(lab->nodes_.size()) != n) {
    if (error) *error = "lab.sh up failed (status " + std::to_string(rc) + "): " + out;
    return nullptr;
  }
  return lab;
}

Lab::~Lab() {
  // Without an id nothing was started, so there is nothing to tear down.
  if (!id_.empty()) (void)RunLocal("bash " + Quote(ORDLAB_SCRIPT) + " down " + Quote(id_));
}

std::string Lab::Ed25519Key() const { return ReadLocalFile(KeyPath()); }
std::string Lab::RsaKey() const { return ReadLocalFile(dir_ + "/client/id_rsa"); }
std::string Lab::KeyPath() const { return dir_ + "/client/id_ed25519"; }
std::string Lab::KnownHostsFile() const { return dir_ + "/client/known_hosts_tests"; }
std::string Lab::Password() const { return ReadLocalFile(dir_ + "/client/password"); }
std::string Lab::SshCommand() const {
  return "ssh -n -i " + Quote(KeyPath()) + " -o UserKnownHostsFile=" + Quote(dir_ + "/client/known_hosts") +
         " -o StrictHostKeyChecking=accept-new -o BatchMode=yes -o LogLevel=ERROR";
}

namespace {
std::unique_ptr<Lab> g_lab;
std::string g_skip, g_error;
}  // namespace

Lab* Shared(int n) {
  // A lab with at least n nodes is reused: Shared(2) then Shared(1) keeps the same lab, while
  // Shared(1) then Shared(2) tears it down and starts two nodes.
  if (g_lab && static_cast<int>(g_lab->nodes().size()) >= n) return g_lab.get();
  g_lab.reset();
  g_error.clear();
  // Availability is checked again on every restart, and a skip reason leaves g_lab empty.
  g_skip = Lab::Unavailable();
  if (!g_skip.empty()) return nullptr;
  g_lab = Lab::Start(n, &g_error);
  return g_lab.get();
}
const std::string& SkipReason() { return g_skip; }
const std::string& StartError() { return g_error; }

}  // namespace testlab
