/*
 * Assembles a node's file list by appending, in a fixed order, the results of getKubeVIPConfig,
 * getSecureConfig and getContainerdConfig plus one sysctl drop-in, moving each entry out of the
 * helper's vector. Nothing is kept between calls, so the same arguments always give the same list.
 */
#include "ncigenerator/file_entry.h"
#include "ncigenerator/ncigenerator.h"
#include "util/text.h"

namespace ncigenerator {

namespace {

// Kernels whose version begins so get the Cilium reverse-path-filter override.
bool NeedsRpFilterOverride(const std::string& os, const std::string& kernelVersion) {
  if (os != "redos" && os != "debian" && os != "ubuntu") return false;
  // A plain text prefix test, so "5.10.0" and "5.15.0-91" match as well as "5.1"; other systems
  // never get the override, whatever their kernel.
  return util::HasPrefix(kernelVersion, "5.1") || util::HasPrefix(kernelVersion, "6.1");
}

}  // namespace

std::vector<v1::File> GetNCIFiles(const std::string& nodeType, const std::string& os, const std::string& apiAddress,
                                  bool deployKubeVip, const std::string& iface, bool secure,
                                  const std::string& encryptionKey, const std::string& /*registry*/,
                                  const std::string& kernelVersion) {
  std::vector<v1::File> files;
  if (nodeType == "master" && deployKubeVip) {
    files.push_back(detail::Entry("/etc/kubernetes", v1::FileTypeDirectory, "0644"));
    files.push_back(detail::Entry("/etc/kubernetes/manifests", v1::FileTypeDirectory, "0644"));
    files.push_back(getKubeVIPConfig(iface, apiAddress));
  }
  if (secure) {
    // The key is the API server's: a node that runs none never holds it.
    for (auto& f : getSecureConfig(encryptionKey)) {
      if (f.Path == SecretsEncryptionPath && nodeType != "master") continue;
      files.push_back(std::move(f));
    }
  }
  for (auto& f : getContainerdConfig()) files.push_back(std::move(f));
  if (NeedsRpFilterOverride(os, kernelVersion)) {
    files.push_back(detail::Entry(CiliumRpFilterPath, v1::FileTypeFile, "0644", "net.ipv4.conf.lxc*.rp_filter=0"));
  }
  return files;
}

}  // namespace ncigenerator
