/*
 * Runs the fake Kubernetes API server as a child python3 process, or attaches to one that already
 * runs, and drives it through its control endpoints. Start forks the script, waits for the port
 * file it writes, then builds an administrator client from the admin.conf in the same directory.
 * Nearly every test-facing method sends a JSON body through Control, which uses that client to
 * send a raw request under /__fake/. StopProcess and ContinueProcess signal the child directly,
 * and the destructor stops the child and cleans up the state directory.
 */
#include "lab/fakeapi/fake_api_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "k8s/rest_config.h"
#include "util/format.h"

namespace fakeapi {

namespace {

// A file that cannot be opened yields an empty string rather than an error.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Parse exceptions become an Expected error, so callers of the control endpoints never see a
// throw.
util::Expected<nlohmann::json> ParseJson(const std::string& text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const std::exception& e) {
    return util::Errorf("bad JSON from the fake API server: %s", e.what());
  }
}

}  // namespace

util::Expected<std::unique_ptr<FakeApiServer>> FakeApiServer::Start(const std::string& dir, int port) {
  std::unique_ptr<FakeApiServer> s(new FakeApiServer());
  // With no directory given, a fresh temporary one is made, and ownDir_ makes the destructor
  // delete the whole tree.
  if (dir.empty()) {
    char tmpl[] = "/tmp/fakeapi.XXXXXX";
    if (!mkdtemp(tmpl)) return util::Error::New("mkdtemp failed");
    s->dir_ = tmpl;
    s->ownDir_ = true;
  } else {
    s->dir_ = dir;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // A port file left by an earlier run would end the wait loop at once and give an old port, so
    // it is removed before the fork.
    std::filesystem::remove(dir + "/port", ec);
  }
  std::string portArg = std::to_string(port);
  std::string script = std::string(FAKEAPI_SCRIPT);
  std::string log = s->dir_ + "/server.log";
  pid_t pid = fork();
  if (pid < 0) return util::Error::New("fork failed");
  // The child points its stdout and stderr at server.log, so an early exit can be reported with
  // the script's own output. If execl fails, the child exits with 127.
  if (pid == 0) {
    FILE* f = std::fopen(log.c_str(), "w");
    if (f) {
      dup2(fileno(f), 1);
      dup2(fileno(f), 2);
    }
    execl("/usr/bin/python3", "python3", script.c_str(), "serve", "--dir", s->dir_.c_str(), "--port", portArg.c_str(),
          (char*)nullptr);
    _exit(127);
  }
  s->pid_ = pid;
  // The server writes the port file once it listens; it is polled every 50 ms for up to 30
  // seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string portFile = s->dir_ + "/port";
  while (!std::filesystem::exists(portFile)) {
    int status = 0;
    // If the child has already exited it is reaped here, and pid_ is set to -1 so the destructor
    // does not signal a reaped pid.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      s->pid_ = -1;
      return util::Errorf("fake API server exited: %s", ReadText(log));
    }
    if (std::chrono::steady_clock::now() > deadline) return util::Error::New("fake API server did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  s->url_ = "https://127.0.0.1:" + ReadText(portFile);
  s->adminKubeconfig_ = ReadText(s->AdminKubeconfigPath());
  auto cfg = k8s::RestConfigFromKubeconfig(s->adminKubeconfig_);
  // On this or any later failure, s is destroyed, and its destructor stops the child that was just
  // started.
  if (!cfg) return cfg.error();
  auto c = k8s::Client::New(*cfg);
  if (!c) return c.error();
  s->admin_ = *c;
  return s;
}

// pid_ stays -1 and dir_ stays empty, so the destructor neither signals a process nor removes any
// files.
util::Expected<std::unique_ptr<FakeApiServer>> FakeApiServer::Attach(const std::string& adminKubeconfig) {
  std::unique_ptr<FakeApiServer> s(new FakeApiServer());
  auto cfg = k8s::RestConfigFromKubeconfig(adminKubeconfig);
  if (!cfg) return cfg.error();
  auto c = k8s::Client::New(*cfg);
  if (!c) return c.error();
  s->url_ = cfg->Host;
  s->adminKubeconfig_ = adminKubeconfig;
  s->admin_ = *c;
  return s;
}

// SIGCONT comes first so a process paused by StopProcess can act on SIGTERM. It then gets up to 50
// × 20 ms = 1 s to exit before SIGKILL.
FakeApiServer::~FakeApiServer() {
  if (pid_ > 0) {
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  std::error_code ec;
  if (ownDir_) {
    std::filesystem::remove_all(dir_, ec);
  } else if (!dir_.empty()) {
    std::filesystem::remove(dir_ + "/port", ec);
  }
}

int FakeApiServer::Port() const { return std::atoi(url_.substr(url_.rfind(':') + 1).c_str()); }

util::Expected<std::string> FakeApiServer::Control(const std::string& method, const std::string& what,
                                                   const nlohmann::json& body) const {
  // A null body is sent as an empty body; the JSON-object bodies used elsewhere are sent as "{}".
  return admin_->DoRaw(util::Context::Background(), method, "/__fake/" + what, body.is_null() ? "" : body.dump());
}

util::Expected<std::string> FakeApiServer::UserKubeconfig(const std::string& user) const {
  return Control("POST", "kubeconfig", {{"user", user}});
}

util::Expected<std::string> FakeApiServer::UserKubeconfig(const std::string& user,
                                                          const std::vector<std::string>& groups) const {
  return Control("POST", "kubeconfig", {{"user", user}, {"groups", groups}});
}

util::Expected<std::string> FakeApiServer::ForeignKubeconfig(const std::string& user) const {
  return Control("POST", "kubeconfig", {{"user", user}, {"foreign", true}});
}

util::Error FakeApiServer::BindClusterRole(const std::string& user, const std::string& role) const {
  nlohmann::json binding = {
      {"apiVersion", "rbac.authorization.k8s.io/v1"},
      {"kind", "ClusterRoleBinding"},
      {"metadata", {{"name", "fakeapi-" + role + "-" + user}}},
      {"roleRef", {{"apiGroup", "rbac.authorization.k8s.io"}, {"kind", "ClusterRole"}, {"name", role}}},
      {"subjects", nlohmann::json::array({{{"apiGroup", "rbac.authorization.k8s.io"}, {"kind", "User"}, {"name", user}}})}};
  // The binding goes through the ordinary Kubernetes API rather than /__fake/. Only the error of
  // Create is kept, and the created object is dropped.
  return admin_->Resource(k8s::resources::ClusterRoleBindings).Create(util::Context::Background(), binding).error();
}

util::Error FakeApiServer::AddNode(const std::string& name, const std::string& address, bool controlPlane) const {
  return Control("POST", "nodes", {{"name", name}, {"address", address}, {"controlPlane", controlPlane}}).error();
}

util::Expected<nlohmann::json> FakeApiServer::PutObject(const nlohmann::json& obj, const std::string* log) const {
  nlohmann::json body = {{"object", obj}};
  if (log) body["log"] = *log;
  auto r = Control("POST", "objects", body);
  if (!r) return r.error();
  return ParseJson(*r);
}

util::Error FakeApiServer::CompleteJob(const std::string& ns, const std::string& name, const std::string& log) const {
  return Control("POST", "jobs/complete", {{"namespace", ns}, {"name", name}, {"log", log}}).error();
}

util::Error FakeApiServer::FailJob(const std::string& ns, const std::string& name) const {
  return Control("POST", "jobs/fail", {{"namespace", ns}, {"name", name}}).error();
}

util::Error FakeApiServer::SetStatus(const std::string& path, const nlohmann::json& status) const {
  return Control("POST", "status", {{"path", path}, {"status", status}}).error();
}

util::Error FakeApiServer::ForceConflicts(const std::string& path, int count) const {
  return Control("POST", "conflicts", {{"path", path}, {"count", count}}).error();
}

util::Error FakeApiServer::SetOption(const std::string& key, const nlohmann::json& value) const {
  return Control("POST", "options", {{key, value}}).error();
}

util::Error FakeApiServer::CloseWatches() const { return Control("POST", "close-watches", nlohmann::json::object()).error(); }

namespace {
// An empty plural leaves out "resource", so the action reaches the open watches of every resource.
nlohmann::json WatchAction(const std::string& action, const std::string& plural) {
  nlohmann::json body = {{"action", action}};
  if (!plural.empty()) body["resource"] = plural;
  return body;
}
}  // namespace

util::Error FakeApiServer::CutWatches(const std::string& plural) const {
  return Control("POST", "watches", WatchAction("cut", plural)).error();
}

util::Error FakeApiServer::ExpireWatches(const std::string& plural) const {
  return Control("POST", "watches", WatchAction("expire", plural)).error();
}

util::Error FakeApiServer::SendWatchError(int code, const std::string& reason, const std::string& message,
                                          const std::string& plural) const {
  nlohmann::json body = WatchAction("error", plural);
  body["status"] = {{"code", code}, {"reason", reason}, {"message", message}};
  return Control("POST", "watches", body).error();
}

// Polls GET /__fake/watches every 20 ms for up to 20 s. The reply is expected to map each plural
// to a count of watches begun.
util::Error FakeApiServer::AwaitWatch(const std::string& plural, int n) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (true) {
    auto open = Control("GET", "watches");
    if (!open) return open.error();
    // Parsing with exceptions off turns bad text into a discarded value. That is not an object, so
    // the loop simply keeps waiting.
    auto counts = nlohmann::json::parse(*open, nullptr, false);
    auto it = counts.is_object() ? counts.find(plural) : counts.end();
    // ">=" rather than "==" still succeeds when more watches have begun between two polls.
    if (it != counts.end() && it->is_number_integer() && it->get<int>() >= n) return {};
    if (std::chrono::steady_clock::now() > end) return util::Errorf("watch %d of %s did not begin", n, plural);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

util::Error FakeApiServer::SendWatchEvent(const std::string& type, const nlohmann::json& object,
                                          const std::string& plural) const {
  nlohmann::json body = WatchAction("event", plural);
  body["event"] = {{"type", type}, {"object", object}};
  return Control("POST", "watches", body).error();
}

util::Error FakeApiServer::Compact() const { return Control("POST", "compact", nlohmann::json::object()).error(); }

util::Error FakeApiServer::Throttle(int count, int retryAfterSeconds, const std::string& pathPrefix,
                                    const std::string& user) const {
  return Control("POST", "throttle",
                 {{"count", count}, {"retryAfter", retryAfterSeconds}, {"path", pathPrefix}, {"user", user}})
      .error();
}

util::Expected<nlohmann::json> FakeApiServer::Connections() const {
  auto r = Control("GET", "connections");
  if (!r) return r.error();
  return ParseJson(*r);
}

util::Error FakeApiServer::StopProcess() const {
  // pid_ is -1 for an attached server or after an early exit, so both cases report an error here.
  if (pid_ <= 0 || kill(pid_, SIGSTOP) != 0) return util::Error::New("cannot stop the fake API server");
  return {};
}

util::Error FakeApiServer::ContinueProcess() const {
  if (pid_ <= 0 || kill(pid_, SIGCONT) != 0) return util::Error::New("cannot continue the fake API server");
  return {};
}

util::Expected<nlohmann::json> FakeApiServer::Requests() const {
  auto r = Control("GET", "requests");
  if (!r) return r.error();
  return ParseJson(*r);
}

util::Error FakeApiServer::ClearRequests() const {
  return Control("POST", "requests/clear", nlohmann::json::object()).error();
}

}  // namespace fakeapi
