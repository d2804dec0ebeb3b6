/*
 * Turns a kubeconfig document into REST settings for its current context. It finds the context,
 * then that context's cluster and user by name, and takes the server address, CA, client
 * certificate, key and token. Each certificate or key comes either inline as Base64 or from a
 * file, with relative paths taken from the kubeconfig's own directory. Authentication forms this
 * client cannot use are refused instead of being dropped, and any yaml-cpp exception becomes an
 * ordinary error.
 */
#include <cstring>
#include <fstream>
#include <sstream>

#include <yaml-cpp/yaml.h>

#include "buildinfo.h"
#include "k8s/rest_config.h"
#include "util/base64.h"
#include "util/format.h"
#include "util/text.h"

namespace k8s {

std::string DefaultUserAgent() { return std::string("ordctl/") + buildinfo::kVersion; }

namespace {

// User entries of a kubeconfig that authenticate through something this client does not
// run: a plugin program, a provider, a token file it would have to read again as it
// rotates, or basic authentication.
constexpr const char* kUnsupportedAuth[] = {"exec", "auth-provider", "tokenFile", "username", "password"};

util::Expected<std::string> ReadWholeFile(const std::string& path) {
  // Binary mode keeps certificate bytes and line ends as they are.
  std::ifstream in(path, std::ios::binary);
  if (!in) return util::Errorf("не могу прочитать файл %s", path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Resolve(const std::string& baseDir, const std::string& path) {
  // Absolute and empty paths pass unchanged; base "/home/u/.kube" with "ca.crt" gives
  // "/home/u/.kube/ca.crt", and with no base the path stays relative to the working directory.
  if (path.empty() || path[0] == '/' || baseDir.empty()) return path;
  return baseDir + "/" + path;
}

// Finds the entry `name` in a kubeconfig list (clusters, users, contexts).
YAML::Node FindNamed(const YAML::Node& list, const std::string& name, const char* inner) {
  if (!list || !list.IsSequence()) return YAML::Node();
  for (const auto& item : list) {
    // Entries without a name are skipped and the first match wins; a missing `inner` part comes
    // back as an undefined node, so the callers' `!node` test catches it too.
    if (item["name"] && item["name"].as<std::string>() == name) return item[inner];
  }
  return YAML::Node();
}

std::string Text(const YAML::Node& n, const char* key) {
  // A key holding a list or map makes as<std::string> throw, which the try in
  // RestConfigFromKubeconfig turns into an error.
  if (!n || !n.IsMap() || !n[key] || n[key].IsNull()) return "";
  return n[key].as<std::string>();
}

// Inline "<key>-data" (Base64) or the file named by "<key>".
util::Expected<std::string> DataOrFile(const YAML::Node& n, const std::string& key, const std::string& baseDir) {
  std::string inline64 = Text(n, (key + "-data").c_str());
  // The inline form wins when both are set; with neither set the result is "" and no error.
  if (!inline64.empty()) {
    // Line feeds inside the data are skipped, as the official client skips them.
    std::erase_if(inline64, [](char c) { return c == '\n' || c == '\r'; });
    auto d = util::Base64Decode(inline64);
    if (!d) return util::Errorf("некорректное значение %s-data: %w", key, d.error());
    return d;
  }
  std::string file = Text(n, key.c_str());
  if (file.empty()) return std::string();
  return ReadWholeFile(Resolve(baseDir, file));
}

}  // namespace


util::Error ValidateRestConfig(const RestConfig& cfg) {
  if (cfg.CertData.empty() != cfg.KeyData.empty())
    return util::Error::New("задан только сертификат клиента или только его ключ");
  if (cfg.Insecure && !cfg.CAData.empty())
    return util::Error::New("заданы и сертификат CA, и отказ от проверки сертификата сервера");
  return {};
}

util::Expected<RestConfig> RestConfigFromKubeconfig(const std::string& data, const std::string& baseDir) {
  try {
    YAML::Node root = YAML::Load(data);
    if (!root.IsMap()) return util::Error::New("kubeconfig не является документом YAML с полями");
    std::string contextName = Text(root, "current-context");
    if (contextName.empty()) return util::Error::New("в kubeconfig не задан current-context");
    YAML::Node context = FindNamed(root["contexts"], contextName, "context");
    if (!context) return util::Errorf("в kubeconfig нет контекста %q", contextName);
    std::string clusterName = Text(context, "cluster");
    std::string userName = Text(context, "user");
    YAML::Node cluster = FindNamed(root["clusters"], clusterName, "cluster");
    if (!cluster) return util::Errorf("в kubeconfig нет кластера %q", clusterName);

    RestConfig cfg;
    cfg.Host = Text(cluster, "server");
    while (util::HasSuffix(cfg.Host, "/")) cfg.Host.pop_back();
    if (cfg.Host.empty()) return util::Errorf("в kubeconfig не задан адрес сервера кластера %q", clusterName);
    if (!util::HasPrefix(cfg.Host, "https://") && !util::HasPrefix(cfg.Host, "http://")) cfg.Host = "https://" + cfg.Host;
    cfg.Insecure = Text(cluster, "insecure-skip-tls-verify") == "true";
    // Checked before the CA is read, so a missing CA file cannot hide this conflict.
    if (cfg.Insecure && (!Text(cluster, "certificate-authority").empty() ||
                         !Text(cluster, "certificate-authority-data").empty()))
      return util::Errorf("в kubeconfig для кластера %q заданы и сертификат CA, и insecure-skip-tls-verify: "
                          "сертификат сервера либо проверяется по CA, либо не проверяется вовсе",
                          clusterName);
    auto ca = DataOrFile(cluster, "certificate-authority", baseDir);
    if (!ca) return ca.error();
    cfg.CAData = *ca;

    // A context with no user gives settings with no credentials.
    if (!userName.empty()) {
      YAML::Node user = FindNamed(root["users"], userName, "user");
      if (!user) return util::Errorf("в kubeconfig нет пользователя %q", userName);
      // Without these the requests would go out anonymously.
      for (const char* form : kUnsupportedAuth) {
        if (user.IsMap() && user[form] && !user[form].IsNull())
          return util::Errorf("способ аутентификации %s пользователя %q из kubeconfig не поддерживается: "
                              "нужны сертификат клиента с ключом или token",
                              form, userName);
      }
      auto cert = DataOrFile(user, "client-certificate", baseDir);
      if (!cert) return cert.error();
      auto key = DataOrFile(user, "client-key", baseDir);
      if (!key) return key.error();
      cfg.CertData = *cert;
      cfg.KeyData = *key;
      // A token may stand beside a certificate pair; both are kept.
      cfg.BearerToken = Text(user, "token");
      // Repeats a check of ValidateRestConfig so that the message can name the user.
      if (cfg.CertData.empty() != cfg.KeyData.empty())
        return util::Errorf("у пользователя %q задан только сертификат или только ключ", userName);
    }
    if (auto err = ValidateRestConfig(cfg)) return err;
    return cfg;
  } catch (const std::exception& e) {
    return util::Errorf("ошибка разбора kubeconfig: %s", e.what());
  }
}

util::Expected<RestConfig> RestConfigFromKubeconfigFile(const std::string& path) {
  auto data = ReadWholeFile(path);
  if (!data) return data.error();
  // "/home/u/.kube/config" gives the base "/home/u/.kube"; a bare "config" gives "".
  auto slash = path.rfind('/');
  return RestConfigFromKubeconfig(*data, slash == std::string::npos ? "" : path.substr(0, slash));
}

}  // namespace k8s
