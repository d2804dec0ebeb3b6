#include <memory>

#include "clusterconfig/cluster.h"
#include "consoleinterface/flows.h"
#include "hostlocal/local_linux_host.h"
#include "mirror/mirror.h"
#include "util/format.h"
#include "util/interrupt.h"
#include "validator/registry_trust.h"

namespace consoleinterface {

util::Error MirrorDownload(const std::string& source, const std::string& registryHost,
                           const std::string& destination) {
  // An empty record: the source must serve the list of releases with an empty version.
  clusterconfig::Cluster scratch;
  if (auto err = scratch.SetSystemRegistry(registryHost))
    return util::Errorf("ошибка проверки адреса реестра образов: %w", err);
  // The archive comes from that registry and is trusted as its list of releases was:
  // by the trust store, or by the key recorded for it.
  auto trust = validator::TrustRegistry(registryHost);
  if (!trust) return util::Errorf("ошибка проверки адреса реестра образов: %w", trust.error());
  util::Context ctx = util::RootContext();
  auto host = std::make_shared<hostlocal::LocalLinuxHost>();
  if (auto err = mirror::DownloadArchive(ctx, host, source, destination, trust->systemTrusted ? "" : trust->pin))
    return util::Errorf("ошибка скачивания архива образов: %w", err);
  return {};
}

}  // namespace consoleinterface
