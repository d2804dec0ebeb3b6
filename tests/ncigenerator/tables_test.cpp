// Units, packages, repositories and runtime settings per operating system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ncigenerator/ncigenerator.h"

namespace gen = ncigenerator;
namespace v1 = apis::v1beta2;
using S = std::vector<std::string>;

namespace {

// "name+-" : active '+'/'-' then enabled '+'/'-'.
S Units(const std::vector<v1::SystemdUnitConfig>& units) {
  // Encodes each unit as name plus active and enabled marks, e.g. an active, enabled containerd
  // becomes "containerd++", so whole lists compare in one expectation.
  S out;
  for (const auto& u : units) out.push_back(u.Name + (u.Active ? "+" : "-") + (u.Enabled ? "+" : "-"));
  return out;
}

// "name=version" with "!" for a lock; every package must be present and ignore locks.
S Packages(const std::vector<v1::Package>& pkgs) {
  // While encoding, every package is also checked for state "present", IgnoreLock set and an empty
  // AdhocCmd, with the name streamed so a failure names the package.
  S out;
  for (const auto& p : pkgs) {
    EXPECT_EQ(p.State, "present") << p.Name;
    EXPECT_TRUE(p.IgnoreLock) << p.Name;
    EXPECT_EQ(p.AdhocCmd, v1::InstallCmd{}) << p.Name;
    // A locked kubelet at 1.28.3-0 becomes "kubelet=1.28.3-0!"; a package with no version keeps
    // its bare name.
    out.push_back(p.Name + (p.Version.empty() ? "" : "=" + p.Version) + (p.SetLock ? "!" : ""));
  }
  return out;
}

// Joins the lists in the given order.
S Concat(std::vector<S> parts) {
  S out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

// Every OS gets containerd and kubelet first, then its own units; worker and master get identical
// lists, and template adds one unit that is inactive but enabled.
TEST(NCITables, SystemdUnits) {
  const S base = {"containerd++", "kubelet++"};
  struct Case {
    std::string os;
    S further;
  } cases[] = {
      {"ol", {"firewalld--", "ntpd++"}},
      {"rels", {"firewalld--", "ntpd++"}},
      {"redos", {"ntpd++", "firewalld--"}},
      {"rhel", {"chronyd++", "firewalld--"}},
      {"rocky", {"chronyd++", "firewalld--"}},
      {"ubuntu", {"ntp++", "unattended-upgrades--"}},
      {"debian", {"ntp++"}},
      {"Astra Linux (Orel)", {"ntp++"}},
      {"astra", {}},
      {"plan9", {}},
  };
  // OS names are matched exactly: the long Astra name gets ntp, while "astra" and an unknown name
  // get only the base units.
  for (const auto& c : cases) {
    EXPECT_EQ(Units(gen::GetNCISystemdUnits(c.os, "worker")), Concat({base, c.further})) << c.os;
    EXPECT_EQ(Units(gen::GetNCISystemdUnits(c.os, "master")), Concat({base, c.further})) << c.os;
    // The template unit is cloud-final on redos and cloud-init everywhere else.
    const S templ = {c.os == "redos" ? "cloud-final-+" : "cloud-init-+"};
    EXPECT_EQ(Units(gen::GetNCISystemdUnits(c.os, "template")), Concat({base, c.further, templ})) << c.os;
  }
}

TEST(NCITables, Packages) {
  const std::string v = "1.28.3";
  // RPM-family pins carry a "-0" release suffix and lock every Kubernetes package; cri-containerd
  // is pinned but not locked.
  const S rpm = {"kubelet=1.28.3-0!", "kubernetes-cni=1.1.1-0!", "cri-tools=1.28.0-0!", "kubectl=1.28.3-0!",
                 "kubeadm=1.28.3-0!", "cri-containerd=1.6.24"};
  // Debian-family pins carry a "-00" suffix and set no locks.
  const S deb = {"apt-transport-https", "debian-keyring",   "debian-archive-keyring", "kubelet=1.28.3-00",
                 "kubernetes-cni=1.1.1-00", "cri-tools=1.28.0-00", "kubectl=1.28.3-00", "kubeadm=1.28.3-00",
                 "cri-containerd=1.6.24", "ntp"};
  struct Case {
    std::string os;
    S want;
    // The template role gets exactly this package appended after the worker list.
    std::string cloudInit;
  } cases[] = {
      {"ol", Concat({{"yum-plugin-versionlock", "ntp"}, rpm}), "cloud-init=19.4-7.0.3.ord"},
      {"rels", Concat({{"yum-plugin-versionlock", "ntp"}, rpm}), "cloud-init"},
      {"redos", Concat({{"python3-dnf-plugin-versionlock", "container-selinux", "ntp"}, rpm}), "cloud-init=21.4-3.ord"},
      {"rhel", Concat({{"python3-dnf-plugin-versionlock", "chrony"}, rpm}), "cloud-init"},
      {"rocky", Concat({{"python3-dnf-plugin-versionlock", "chrony"}, rpm}), "cloud-init"},
      {"debian", deb, "cloud-init=22.4.2-1"},
      {"ubuntu", deb, "cloud-init=22.4.2-1"},
      {"Astra Linux (Orel)", deb, "cloud-init"},
      {"astra", Concat({deb, {"ebtables=2.0.11-4~bpo10+1", "netbase=6.1~bpo10+1"}}), "cloud-init=22.4.2-1"},
      {"plan9", {}, "cloud-init"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Packages(gen::GetNCIPackage("worker", c.os, v)), c.want) << c.os;
    EXPECT_EQ(Packages(gen::GetNCIPackage("template", c.os, v)), Concat({c.want, {c.cloudInit}})) << c.os;
  }
  // rocky: eight packages, the fifth cri-tools locked at 1.28.0-0.
  auto rocky = gen::GetNCIPackage("master", "rocky", "1.28.3");
  // Two OS packages come before the six from rpm, so a master on rocky also yields eight entries,
  // with cri-tools at index 4.
  ASSERT_EQ(rocky.size(), 8u);
  EXPECT_EQ(rocky[4].Name, "cri-tools");
  EXPECT_EQ(rocky[4].Version, "1.28.0-0");
  EXPECT_TRUE(rocky[4].SetLock);
  // The Kubernetes version is used as given.
  EXPECT_EQ(gen::GetNCIPackage("worker", "debian", "1.27.9")[3].Version, "1.27.9-00");
}

// Each repository is encoded as Name|Description|Address|KeyURL; Debian-family entries leave
// Description empty and hold an apt source line and a key URL, while RPM entries repeat the name
// as Description and have no key URL.
TEST(NCITables, Repositories) {
  const std::string reg = "mirror.lab:5000";
  const std::string debCommon =
      "ordan_deb_universal||deb [arch=amd64] https://mirror.lab:5000/repository/ordan_deb_universal/ main main|"
      "https://mirror.lab:5000/ordan.gpg";
  const std::string rpmCommon =
      "ordan_rpm_universal|ordan_rpm_universal|https://mirror.lab:5000/repository/ordan_rpm_universal|";
  // Every Debian-family result starts with the shared universal repository, followed by one
  // release-specific entry.
  const auto deb = [&](const std::string& name, const std::string& path) {
    return S{debCommon, name + "||deb [arch=amd64] https://mirror.lab:5000/repository/" + path +
                            "/ main main|https://mirror.lab:5000/ordan.gpg"};
  };
  // The repository name and its path in the URL can differ, as for rels.
  const auto rpm = [&](const std::string& name, const std::string& path) {
    return S{rpmCommon, name + "|" + name + "|https://mirror.lab:5000/repository/" + path + "|"};
  };
  struct Case {
    std::string os, release;
    S want;
  } cases[] = {
      {"ol", "8.9", rpm("ordan_rpm_oel", "ordan_rpm_oel")},
      {"rels", "", rpm("ordan_rpm_rosa", "ordan_rpm_rosa_c")},
      {"rhel", "", rpm("ordan_rpm_rhel", "ordan_rpm_rhel")},
      {"redos", "7.3", rpm("ordan_rpm_red", "ordan_rpm_redos")},
      {"rocky", "8.8", rpm("ordan_rpm_rocky", "ordan_rpm_rocky")},
      {"astra", "1.7_x86-64", deb("ordan_astra_se", "ordan_astra_se")},
      {"debian", "bullseye", deb("ordan_deb_debian", "ordan_deb_debian")},
      {"ubuntu", "focal", deb("ordan_deb_ubuntu", "ordan_ubuntu")},
      {"ubuntu", "jammy", deb("ordan_deb_ubuntu", "ordan_deb_ubuntu_2204")},
      {"Astra Linux (Orel)", "orel", deb("main/main", "ordan")},
      {"ubuntu", "bionic", {}},
      {"ubuntu", "Jammy", {}},
      {"plan9", "", {}},
  };
  for (const auto& c : cases) {
    S got;
    for (const auto& r : gen::GetNCIRepo(c.os, c.release, reg)) {
      EXPECT_EQ(r.State, "present");
      // KeyValue, CheckGPG, CheckSSL and RepoFile stay at their defaults for every repository.
      EXPECT_TRUE(r.KeyValue.empty() && !r.CheckGPG && !r.CheckSSL && r.RepoFile.empty());
      got.push_back(r.Name + "|" + r.Description + "|" + r.Address + "|" + r.KeyURL);
    }
    EXPECT_EQ(got, c.want) << c.os << " " << c.release;
  }
  EXPECT_EQ(gen::getYumRepoURL("x", "r:1"), "https://r:1/repository/x");
}

TEST(NCITables, RuntimeConfig) {
  auto cfg = gen::GetNCIRuntimeCfg("registry.default", "mirror.lab:5000");
  EXPECT_EQ(cfg.CgroupDriver, "systemd");
  // The pause image is the first argument followed by "/pause:3.9".
  EXPECT_EQ(cfg.PauseImage, "registry.default/pause:3.9");
  EXPECT_FALSE(cfg.RemoveUnused);
  ASSERT_EQ(cfg.Registries.size(), 1u);
  EXPECT_EQ(cfg.Registries[0].Name, "registry.default");
  EXPECT_EQ(cfg.Registries[0].Host, "https://mirror.lab:5000");
  EXPECT_EQ(cfg.Registries[0].Capabilities, (S{"resolve", "pull"}));
  auto r = gen::createRegistry("a", "b:1");
  EXPECT_EQ(r.Name, "a");
  EXPECT_EQ(r.Host, "https://b:1");
}
