/*
 * Builds the package list for one operating system. RPM systems get a version-lock plugin and a
 * time service, then the Kubernetes set with "-0" release suffixes and locks. Debian-style systems
 * get keyrings and the Kubernetes set with "-00" revisions and no locks. Templates add cloud-init
 * at the end. An unrecognised os gives an empty list, or for a template only cloud-init with an
 * empty version.
 */
#include "ncigenerator/ncigenerator.h"
#include "util/format.h"

namespace ncigenerator {

namespace {

// State "present", ignoring version locks; lock pins the installed version.
v1::Package Pkg(const std::string& name, const std::string& version = "", bool lock = false) {
  v1::Package p;
  p.Name = name;
  p.State = v1::PackageStatePresent;
  p.Version = version;
  p.SetLock = lock;
  p.IgnoreLock = true;
  return p;
}

void AppendRpmKubernetes(std::vector<v1::Package>& out, const std::string& v) {
  // With kubeVersion "1.28.2" this yields kubelet "1.28.2-0"; CNI and cri-tools use the header
  // constants instead, giving "1.1.1-0" and "1.28.0-0".
  out.push_back(Pkg("kubelet", util::Sprintf(RpmReleaseSuffix, v), true));
  out.push_back(Pkg("kubernetes-cni", util::Sprintf(RpmReleaseSuffix, KubernetesCNIVersion), true));
  out.push_back(Pkg("cri-tools", util::Sprintf(RpmReleaseSuffix, CriToolsVersion), true));
  out.push_back(Pkg("kubectl", util::Sprintf(RpmReleaseSuffix, v), true));
  out.push_back(Pkg("kubeadm", util::Sprintf(RpmReleaseSuffix, v), true));
  // cri-containerd takes the bare version, with no suffix and no lock.
  out.push_back(Pkg("cri-containerd", CriContainerdVersion));
}

void AppendDeb(std::vector<v1::Package>& out, const std::string& v) {
  out.push_back(Pkg("apt-transport-https"));
  out.push_back(Pkg("debian-keyring"));
  out.push_back(Pkg("debian-archive-keyring"));
  // Same versions with "-00", e.g. "1.28.2-00", and SetLock left false.
  out.push_back(Pkg("kubelet", util::Sprintf(DebRevisionSuffix, v)));
  out.push_back(Pkg("kubernetes-cni", util::Sprintf(DebRevisionSuffix, KubernetesCNIVersion)));
  out.push_back(Pkg("cri-tools", util::Sprintf(DebRevisionSuffix, CriToolsVersion)));
  out.push_back(Pkg("kubectl", util::Sprintf(DebRevisionSuffix, v)));
  out.push_back(Pkg("kubeadm", util::Sprintf(DebRevisionSuffix, v)));
  out.push_back(Pkg("cri-containerd", CriContainerdVersion));
  out.push_back(Pkg("ntp"));
}

std::string CloudInitVersion(const std::string& os) {
  if (os == "astra" || os == "debian" || os == "ubuntu") return "22.4.2-1";
  if (os == "redos") return "21.4-3.ord";
  if (os == "ol") return "19.4-7.0.3.ord";
  // rhel, rocky, rels and "Astra Linux (Orel)" fall through to here and get an empty cloud-init
  // version.
  return "";
}

}  // namespace

std::vector<v1::Package> GetNCIPackage(const std::string& nodeType, const std::string& os,
                                       const std::string& kubeVersion) {
  std::vector<v1::Package> out;
  if (os == "ol" || os == "rels") {
    out.push_back(Pkg("yum-plugin-versionlock"));
    out.push_back(Pkg("ntp"));
    AppendRpmKubernetes(out, kubeVersion);
  } else if (os == "redos") {
    out.push_back(Pkg("python3-dnf-plugin-versionlock"));
    out.push_back(Pkg("container-selinux"));
    out.push_back(Pkg("ntp"));
    AppendRpmKubernetes(out, kubeVersion);
  } else if (os == "rhel" || os == "rocky") {
    out.push_back(Pkg("python3-dnf-plugin-versionlock"));
    out.push_back(Pkg("chrony"));
    AppendRpmKubernetes(out, kubeVersion);
  } else if (os == "debian" || os == "ubuntu" || os == "Astra Linux (Orel)") {
    AppendDeb(out, kubeVersion);
  } else if (os == "astra") {
    AppendDeb(out, kubeVersion);
    // Plain "astra" is the only system that adds pinned ebtables and netbase after the Debian set.
    out.push_back(Pkg("ebtables", "2.0.11-4~bpo10+1"));
    out.push_back(Pkg("netbase", "6.1~bpo10+1"));
  }
  if (nodeType == "template") out.push_back(Pkg("cloud-init", CloudInitVersion(os)));
  return out;
}

}  // namespace ncigenerator
