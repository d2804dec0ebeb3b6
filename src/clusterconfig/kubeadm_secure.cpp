/*
 * Builds a secrets-encryption key and hardens a cluster record with it. The key is made by
 * rejection sampling of random bytes into key-alphabet characters, then Base64 encoded with
 * OpenSSL, and the plain key is wiped afterwards. SecureClusterConfig makes the key before it
 * touches anything, so a failing random source leaves the cluster unchanged.
 */
#include <openssl/evp.h>

#include <vector>

#include "apis/kubeadm/defaults.h"
#include "clusterconfig/kubeadm.h"
#include "util/format.h"

namespace clusterconfig {

util::Expected<std::string> GenerateEncryptionKey(const RandomSource& random) {
  const std::string alphabet = apis::kubeadm::kEncryptionKeyAlphabet;
  const size_t n = alphabet.size();
  // Bytes at or above the largest multiple of n are redrawn, so every character is
  // equally likely.
  const unsigned limit = static_cast<unsigned>(256 / n * n);
  std::string key;
  unsigned char buf[64];
  while (key.size() < apis::kubeadm::kEncryptionKeyLength) {
    // Random bytes are drawn 64 at a time. When a buffer runs out before the key is full, another
    // one is drawn.
    if (util::Error err = random(buf, sizeof buf)) return util::Errorf("ошибка генерации ключа шифрования: %w", err);
    for (unsigned char b : buf) {
      if (b >= limit) continue;
      key += alphabet[b % n];
      // Stops in the middle of a buffer once the key is full, and drops the bytes that are left.
      if (key.size() == apis::kubeadm::kEncryptionKeyLength) break;
    }
  }
  // Base64 takes 4 characters for every 3 bytes, rounded up, and EVP_EncodeBlock also writes a
  // terminating NUL. For 32 key bytes this is 4 * 11 + 1 = 45, and len is 44.
  std::vector<unsigned char> out(4 * ((key.size() + 2) / 3) + 1);
  int len = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(key.data()),
                            static_cast<int>(key.size()));
  OPENSSL_cleanse(key.data(), key.size());
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(len));
}

util::Error SecureClusterConfig(Cluster& cluster, const RandomSource& random) {
  auto key = GenerateEncryptionKey(random);
  if (!key) return key.error();

  cluster.Secure = true;
  auto& apiServer = cluster.ClusterConfig.APIServer.ControlPlaneComponent;
  // emplace does not replace an argument that is already present, so a value set earlier stays.
  for (const auto& arg : apis::kubeadm::kSecureAPIServerExtraArgs) apiServer.ExtraArgs.emplace(arg.Name, arg.Value);
  for (const auto& vol : apis::kubeadm::kSecureAPIServerExtraVolumes) {
    bool present = false;
    // A volume counts as present when any existing volume has the same name; the paths are not
    // compared.
    for (const auto& existing : apiServer.ExtraVolumes) present = present || existing.Name == vol.Name;
    if (!present) apiServer.ExtraVolumes.push_back({vol.Name, vol.HostPath, vol.MountPath, vol.ReadOnly, vol.PathType});
  }
  auto& cm = cluster.ClusterConfig.ControllerManager;
  for (const auto& arg : apis::kubeadm::kSecureControllerManagerExtraArgs) cm.ExtraArgs.emplace(arg.Name, arg.Value);
  cluster.Kubelet.ProtectKernelDefaults = true;
  cluster.Kubelet.ServerTLSBootstrap = true;
  cluster.EncryptionConfiguration = std::move(*key);
  return {};
}

}  // namespace clusterconfig
