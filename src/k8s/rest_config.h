// REST settings of a cluster connection and the kubeconfig loader that builds them.
#pragma once

#include <chrono>
#include <string>

#include "util/error.h"

namespace k8s {

class RestConfig {
 public:
  std::string Host;         // "https://host:port", no trailing slash
  std::string CAData;       // PEM of the server's CA ("" = system store)
  std::string CertData;     // PEM of the client certificate
  std::string KeyData;      // PEM of the client key
  std::string BearerToken;  // sent as "Authorization: Bearer"
  bool Insecure = false;    // skip verification of the server's certificate
  std::string UserAgent;    // "" = the default user agent
  // Limit of one request (not of a watch, which ends by its context).
  std::chrono::milliseconds Timeout{std::chrono::seconds(60)};

  // Settings of the connections. A peer that vanished without closing (a stopped API
  // server, a VIP moved to another master, a load balancer that dropped the flow) is
  // noticed by them instead of leaving a request or a watch hanging.
  //
  // Connection set-up, TLS handshake included.
  std::chrono::milliseconds ConnectTimeout{std::chrono::seconds(10)};
  // A transfer, watches included, that receives less than one byte a second for this long
  // is broken off (0 = never). 90 s: a real API server sends a watch that allows bookmarks
  // one about every minute, so a healthy quiet watch is never broken off.
  std::chrono::seconds LowSpeedTime{90};
  // TCP keep-alive: the first probe after 30 s of silence, then every 10 s (the system's
  // count of probes, 9 on Linux, ends a dead connection after about two minutes).
  std::chrono::seconds KeepAliveIdle{30};
  std::chrono::seconds KeepAliveInterval{10};
  // Answers 429 are retried after their Retry-After (at most 60 s, and never past the
  // context's deadline) this many times; the last 429 is returned as the error.
  int ThrottleRetries = 3;
};

// Checks settings that cannot work together: a client certificate without its key, or a
// CA together with insecure-skip-tls-verify.
util::Error ValidateRestConfig(const RestConfig& cfg);

// The default user agent of our requests.
std::string DefaultUserAgent();

// REST settings from kubeconfig bytes: the current context's cluster and user,
// with inline (*-data) or file certificate data, client certificate and key, or a
// bearer token. Relative file paths are taken from `baseDir`. A user that authenticates
// in a way this client cannot follow (exec, auth-provider, tokenFile, username and
// password) is refused, so that requests are never sent anonymously in its place.
util::Expected<RestConfig> RestConfigFromKubeconfig(const std::string& data, const std::string& baseDir = "");
// The same from a kubeconfig file (relative paths from the file's directory).
util::Expected<RestConfig> RestConfigFromKubeconfigFile(const std::string& path);

}  // namespace k8s
