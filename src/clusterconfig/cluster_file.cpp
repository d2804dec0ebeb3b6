// The cluster file "config.yml": writing, reading and parsing.
#include "clusterconfig/cluster.h"
#include "clusterconfig/cluster_file_io.h"
#include "clusterconfig/cluster_net.h"
#include "clusterconfig/file_codec.h"
#include "util/format.h"
#include "validator/validator.h"

namespace clusterconfig {

util::Expected<std::string> Cluster::Marshal() const { return filecodec::Marshal(*this); }

util::Error Cluster::Save() const {
  auto text = Marshal();
  if (!text) return util::Errorf("ошибка форматирования в yaml: %w", text.error());
  const std::string path = JoinPath(workDir, ClusterConfigFileName);
  if (auto err = WriteFileAtomic(path, *text, configFilePermissions)) {
    return util::Errorf("ошибка записи конфигурации в файл %s: %w", path, err);
  }
  return {};
}

namespace {

// The file may have been edited by hand: the values that later runs put into node
// configuration and generated files pass the checks of their setters here, with the
// setters' messages, and the registry is stored as its setter stores it (host[:port]).
// The registry's release list is not asked for: reading a file stays off the network.
util::Error CheckReadBack(Cluster& c) {
  for (const std::string* name : {&c.ClusterConfig.ClusterName, &c.ServicesConfig.ClusterName}) {
    if (name->empty()) continue;
    if (auto err = validator::ValidateClusterName(*name)) return err;
  }
  auto& sc = c.ServicesConfig;
  if (!sc.SystemRegistry.empty()) {
    if (auto err = validator::ValidateRemoteHostName(sc.SystemRegistry)) {
      return util::Errorf("некорректный адрес registry %s, %w", sc.SystemRegistry, err);
    }
    sc.SystemRegistry = GetHostWithPort(sc.SystemRegistry);
  }
  if (!sc.Ingress.empty()) {
    if (auto err = CheckIngressDomain(sc.Ingress)) return err;
  }
  if (!sc.IngressVIP.empty()) {
    auto vip = NormalizeIngressVIP(sc.IngressVIP);
    if (!vip) return vip.error();
    sc.IngressVIP = *vip;
  }
  return {};
}

}  // namespace

util::Expected<Cluster> LoadClusterConfig(const std::string& data) {
  Cluster c;
  if (auto err = filecodec::Unmarshal(data, c)) return util::Errorf("ошибка парсинга конфигурации: %w", err);
  if (auto err = CheckReadBack(c)) return util::Errorf("ошибка парсинга конфигурации: %w", err);
  return c;
}

util::Expected<Cluster> ClusterConfigFromFile(const std::string& dir) {
  if (dir.empty()) return util::Errorf("не задан путь для чтения конфигурации");
  const std::string path = JoinPath(dir, ClusterConfigFileName);
  auto data = ReadFileBytes(path);
  if (!data) return util::Errorf("ошибка чтения файла %s: %w", path, data.error());
  auto c = LoadClusterConfig(*data);
  if (!c) return c.error();
  c->workDir = dir;
  return c;
}

}  // namespace clusterconfig
