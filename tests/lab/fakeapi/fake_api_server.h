// Starts the in-memory Kubernetes API server (fakeapi.py) for a test and drives
// its controls: objects with pod logs, Job outcomes, status changes, forced conflicts.
#pragma once

#include <memory>
#include <string>
#include <vector>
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
  // Drives a server that runs elsewhere (a lab node's cluster API server) through its
  // administrator's kubeconfig, e.g. the node's /etc/kubernetes/admin.conf. The server is
  // not stopped with the object; Dir() is empty and StopProcess/ContinueProcess fail.
  static util::Expected<std::unique_ptr<FakeApiServer>> Attach(const std::string& adminKubeconfig);
  ~FakeApiServer();

  const std::string& Dir() const { return dir_; }
  // "https://127.0.0.1:<port>" (an attached server: the kubeconfig's server address)
  std::string URL() const { return url_; }
  int Port() const;
  // The cluster administrator's kubeconfig (group system:masters) and its path.
  const std::string& AdminKubeconfig() const { return adminKubeconfig_; }
  std::string AdminKubeconfigPath() const { return dir_ + "/admin.conf"; }
  // A kubeconfig for `user` (in `groups`), in the form `kubeadm kubeconfig user` prints it.
  // Outside system:masters the user may do only what BindClusterRole grants.
  util::Expected<std::string> UserKubeconfig(const std::string& user) const;
  util::Expected<std::string> UserKubeconfig(const std::string& user, const std::vector<std::string>& groups) const;
  // A kubeconfig whose client certificate another CA signed: every request gets 401.
  util::Expected<std::string> ForeignKubeconfig(const std::string& user) const;
  // Binds the user to a cluster role (a ClusterRoleBinding named "fakeapi-<role>-<user>").
  util::Error BindClusterRole(const std::string& user, const std::string& role = "cluster-admin") const;
  // A client with the administrator's credentials.
  k8s::ClientPtr Admin() const { return admin_; }

  // Stores an object as is (a pod gets `log` as its log); returns the stored copy.
  util::Expected<nlohmann::json> PutObject(const nlohmann::json& obj, const std::string* log = nullptr) const;
  // Ends a Job as its controller would: its pods (created with the Job, not started until
  // then, so without a log) end with `log` as their log, and the Job gets its outcome.
  util::Error CompleteJob(const std::string& ns, const std::string& name, const std::string& log = "") const;
  util::Error FailJob(const std::string& ns, const std::string& name) const;
  // A Node as kubeadm registers it (with the control-plane label and taint when `controlPlane`).
  util::Error AddNode(const std::string& name, const std::string& address, bool controlPlane) const;
  // Merges `status` into the status of the object at the API path `path`.
  util::Error SetStatus(const std::string& path, const nlohmann::json& status) const;
  // The next `count` updates (PUT) of the object at `path` fail with a Conflict.
  util::Error ForceConflicts(const std::string& path, int count) const;
  // Options: "splitEvents" (each watch event sent in two chunks with a pause),
  // "autoCompleteJobs", "warnings" (a Warning header on every answer), and the numbers
  // "watchIdleCut" (seconds without data after which a watch's connection is cut; 0 = never),
  // "bookmarkSeconds" (BOOKMARK interval, 60 by default), "historyLimit" (events kept).
  // Controllers acting over time (null = off, the test acts): "jobCompleteSeconds" (a Job
  // completes that long after it started; "failJobs": names or "namespace/name" of Jobs that
  // fail instead; "jobLog": their pods' log), "serviceReadySeconds" (the services operator:
  // an OrdanServiceConfig gets status ready and currentmode = spec.mode that long after every
  // service of its spec.dependency is ready; "serviceDelays": {name: seconds} per service;
  // "holdServices": names that never become ready).
  util::Error SetOption(const std::string& key, const nlohmann::json& value) const;
  // The open watches (of the resource `plural`, or all) end normally, lose their connection
  // as a load balancer drops it, get 410 "Expired" after the history is compacted, or get an
  // ERROR event with the given Status.
  util::Error CloseWatches() const;
  util::Error CutWatches(const std::string& plural = "") const;
  util::Error ExpireWatches(const std::string& plural = "") const;
  util::Error SendWatchError(int code, const std::string& reason, const std::string& message,
                             const std::string& plural = "") const;
  // Waits until the `n`-th watch of `plural` since the start has begun: from then on it
  // gets every event and action, as long as it is open.
  util::Error AwaitWatch(const std::string& plural, int n = 1) const;
  // The open watches get one event of `type` with `object` as given (an ERROR ends them).
  util::Error SendWatchEvent(const std::string& type, const nlohmann::json& object,
                             const std::string& plural = "") const;
  // Drops the event history: watches from an older resource version get 410.
  util::Error Compact() const;
  // The next `count` requests (under `pathPrefix`, of `user`) get 429 with Retry-After.
  util::Error Throttle(int count, int retryAfterSeconds, const std::string& pathPrefix = "",
                       const std::string& user = "") const;
  // One record per TLS connection: [{"id","user","auth","resumed","requests","open"}].
  util::Expected<nlohmann::json> Connections() const;
  // Stops and continues the server process (SIGSTOP, SIGCONT): it then answers nothing.
  util::Error StopProcess() const;
  util::Error ContinueProcess() const;
  // Requests seen so far: [{"method","path","query":{...},"user","connection"}].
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
