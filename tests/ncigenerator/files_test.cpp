/*
 * Tests ncigenerator::GetNCIFiles. It checks which file entries come back, in which order and with
 * which mode, owner and group, for each node type, system, kernel and kube-vip and hardening
 * flags. It also checks the text of the rp_filter override and of the secrets-encryption config.
 * Summary turns entries into strings so that whole lists can be compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ncigenerator/ncigenerator.h"
#include "util/build_settings.h"

namespace gen = ncigenerator;
namespace v1 = apis::v1beta2;

namespace {

// The registry name from the build settings; it becomes a directory under certs.d.
const std::string kReg = settings::kDefaultRegistry;

// "path mode owner:group" of every entry, in order.
std::vector<std::string> Summary(const std::vector<v1::File>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.Path + " " + f.Type + " " + f.Mode + " " + f.Owner + ":" + f.Group);
  return out;
}

// Returned in every case, after any kube-vip and hardening entries. /var/lib/etcd/ alone is 0600
// and owned by etcd.
const std::vector<std::string> kContainerd = {
    "/etc/containerd/ directory 0644 root:root",
    "/etc/containerd/certs.d/ directory 0644 root:root",
    "/etc/containerd/certs.d/" + kReg + " directory 0644 root:root",
    "/etc/containerd/config.toml file 0644 root:root",
    "/var/lib/etcd/ directory 0600 etcd:etcd",
};
// Added last, only for some pairs of system and kernel.
const std::string kRpFilter = "/etc/sysctl.d/99-override_cilium_rp_filter.conf file 0644 root:root";

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

// The override appears for ubuntu 5.15, debian 5.10 and redos 6.1, but not for ubuntu 5.4 or 6.2,
// debian 4.19, rocky or astra. The order is always kube-vip, hardening, containerd, then the
// override, so /etc/kubernetes can appear twice with different modes.
TEST(NCIFiles, EntriesByNodeSystemAndKernel) {
  const std::vector<std::string> kubeVip = {"/etc/kubernetes directory 0644 root:root",
                                            "/etc/kubernetes/manifests directory 0644 root:root",
                                            "/etc/kubernetes/manifests/kube-vip.yaml file 0644 root:root"};
  const std::vector<std::string> secure = {"/etc/kubernetes directory 0755 root:root",
                                           "/etc/kubernetes/secrets_encryption.yaml file 0600 root:root",
                                           "/etc/kubernetes/audit_policy.yaml file 0644 root:root"};
  // The same without the secrets-encryption file: the key stays on the control plane.
  const std::vector<std::string> secureNoKey = {secure[0], secure[2]};
  struct Case {
    std::string type, os, kernel;
    bool kubeVip, secure;
    std::vector<std::string> want;
  } cases[] = {
      {"worker", "ubuntu", "5.4.0-150-generic", false, false, kContainerd},
      {"worker", "ubuntu", "5.15.0-91-generic", false, false, Concat({kContainerd, {kRpFilter}})},
      {"worker", "debian", "5.10.0-23-amd64", false, false, Concat({kContainerd, {kRpFilter}})},
      {"master", "redos", "6.1.52-1.el7.3.x86_64", false, false, Concat({kContainerd, {kRpFilter}})},
      {"worker", "rocky", "5.15.0", false, false, kContainerd},  // not a system with the override
      {"worker", "astra", "5.15.0-70-generic", false, false, kContainerd},
      {"worker", "debian", "4.19.0", false, false, kContainerd},
      {"worker", "ubuntu", "6.2.0", false, false, kContainerd},
      // kube-vip only on masters; the hardening files on every node type, the key only on masters.
      {"worker", "rocky", "4.18.0", true, true, Concat({secureNoKey, kContainerd})},
      {"template", "rocky", "4.18.0", false, true, Concat({secureNoKey, kContainerd})},
      {"master", "rocky", "4.18.0", false, true, Concat({secure, kContainerd})},
      {"master", "rocky", "4.18.0", true, false, Concat({kubeVip, kContainerd})},
      {"master", "ubuntu", "5.15.0", true, true, Concat({kubeVip, secure, kContainerd, {kRpFilter}})},
      {"template", "ubuntu", "5.4.0", true, false, kContainerd},
  };
  for (const auto& c : cases) {
    // The address, interface and key are fixed here; only type, system, kernel and the two flags
    // vary.
    auto files = gen::GetNCIFiles(c.type, c.os, "10.0.0.5", c.kubeVip, "eth0", c.secure, "KEY", kReg, c.kernel);
    EXPECT_EQ(Summary(files), c.want) << c.type << " " << c.os << " " << c.kernel;
    for (const auto& f : files) {
      // Perm is the Mode string read as octal, for example "0644" gives 420.
      EXPECT_EQ(f.Perm, static_cast<uint32_t>(std::stoul(f.Mode, nullptr, 8))) << f.Path;
      // Directories have no content and every file has some.
      EXPECT_EQ(f.Type == v1::FileTypeDirectory, f.Content.empty()) << f.Path;
    }
  }
}

TEST(NCIFiles, RpFilterContent) {
  auto files = gen::GetNCIFiles("worker", "debian", "", false, "", false, "", kReg, "5.10.0-23-amd64");
  ASSERT_FALSE(files.empty());
  // The override entry comes last.
  EXPECT_EQ(files.back().Content, "net.ipv4.conf.lxc*.rp_filter=0");
}

// Of the three entries, the second is the encryption config; the key is placed verbatim under
// aescbc, and the identity provider follows it.
TEST(NCIFiles, SecretsEncryptionIsTheExactTextWithTheKey) {
  const std::string key = "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=";
  auto files = gen::getSecureConfig(key);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[1].Content,
            "---\napiVersion: apiserver.config.k8s.io/v1\nkind: EncryptionConfiguration\nresources:\n  - resources:\n"
            "    - secrets\n    providers:\n    - aescbc:\n        keys:\n          - name: key1\n            secret: "
            "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=\n    - identity: {}\n");
}
