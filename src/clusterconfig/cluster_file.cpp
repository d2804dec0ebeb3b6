// The cluster file "config.yml": writing, reading and parsing.
#include "clusterconfig/cluster.h"
#include "clusterconfig/cluster_file_io.h"
#include "clusterconfig/file_codec.h"
#include "util/format.h"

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

util::Expected<Cluster> LoadClusterConfig(const std::string& data) {
  Cluster c;
  if (auto err = filecodec::Unmarshal(data, c)) return util::Errorf("ошибка парсинга конфигурации: %w", err);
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
