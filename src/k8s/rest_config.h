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
};

// The default user agent of our requests.
std::string DefaultUserAgent();

// REST settings from kubeconfig bytes: the current context's cluster and user,
// with inline (*-data) or file certificate data, client certificate and key,
// bearer token or token file. Relative file paths are taken from `baseDir`.
util::Expected<RestConfig> RestConfigFromKubeconfig(const std::string& data, const std::string& baseDir = "");
// The same from a kubeconfig file (relative paths from the file's directory).
util::Expected<RestConfig> RestConfigFromKubeconfigFile(const std::string& path);

// Standard Base64 (padding required, line feeds ignored).
util::Expected<std::string> DecodeBase64(const std::string& text);
std::string EncodeBase64(const std::string& data);

}  // namespace k8s
