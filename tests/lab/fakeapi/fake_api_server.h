// Starts the in-memory Kubernetes API server (fakeapi.py) for a test and drives
// its controls: objects with pod logs, Job outcomes, status changes, forced conflicts.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "k8s/client.h"
#include "util/error.h"

namespace fakeapi {

class FakeApiServer {
 public:
  // Starts a server on a free loopback port with a fresh CA in a new temporary directory
  // (removed at the end). With `dir` the server keeps its state files there and reuses
  // the CA found in it; with `port` it listens on that port.
  static util::Expected<std::unique_ptr<FakeApiServer>> Start(const std::string& dir = "", int port = 0);
  ~FakeApiServer();

  const std::string& Dir() const { return dir_; }
  // "https://127.0.0.1:<port>"
  std::string URL() const { return url_; }
  int Port() const;
  // The cluster administrator's kubeconfig (group system:masters) and its path.
  const std::string& AdminKubeconfig() const { return adminKubeconfig_; }
  std::string AdminKubeconfigPath() const { return dir_ + "/admin.conf"; }
  // A kubeconfig for `user`, in the form `kubeadm kubeconfig user` prints it.
  util::Expected<std::string> UserKubeconfig(const std::string& user) const;
  // A client with the administrator's credentials.
  k8s::ClientPtr Admin() const { return admin_; }

  // Stores an object as is (a pod gets `log` as its log); returns the stored copy.
  util::Expected<nlohmann::json> PutObject(const nlohmann::json& obj, const std::string* log = nullptr) const;
  util::Error CompleteJob(const std::string& ns, const std::string& name) const;
  util::Error FailJob(const std::string& ns, const std::string& name) const;
  // Merges `status` into the status of the object at the API path `path`.
  util::Error SetStatus(const std::string& path, const nlohmann::json& status) const;
  // The next `count` updates (PUT) of the object at `path` fail with a Conflict.
  util::Error ForceConflicts(const std::string& path, int count) const;
  // Options: "splitEvents" (each watch event sent in two chunks with a pause),
  // "autoCompleteJobs", "warnings" (a Warning header on every answer).
  util::Error SetOption(const std::string& key, bool value) const;
  util::Error CloseWatches() const;
  // Requests seen so far: [{"method","path","query":{...},"user"}].
  util::Expected<nlohmann::json> Requests() const;
  util::Error ClearRequests() const;

  // Runs a control request (path under /__fake/).
  util::Expected<std::string> Control(const std::string& method, const std::string& what,
                                      const nlohmann::json& body = nullptr) const;

 private:
  FakeApiServer() = default;
  pid_t pid_ = -1;
  bool ownDir_ = false;
  std::string dir_;
  std::string url_;
  std::string adminKubeconfig_;
  k8s::ClientPtr admin_;
};

}  // namespace fakeapi
