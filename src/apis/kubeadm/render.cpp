/*
 * Turns kubeadm and kubelet records into YAML text. Each kubeadm record goes through
 * MarshalForVersion, which checks the Kubernetes version first; only a supported version lets the
 * record be converted with v1beta3::Convert and marshalled. The kubelet record is marshalled
 * directly, with no version check.
 */
#include "apis/kubeadm/render.h"

#include "apis/kubeadm/apiyaml.h"
#include "apis/kubeadm/v1beta3.h"
#include "util/format.h"

namespace apis::kubeadm {

namespace {

template <class R>
util::Expected<std::string> MarshalForVersion(const R& record, const Version& version) {
  auto api = KubeadmAPIVersionFor(version);
  if (!api) return api.error();
  return MarshalYaml(v1beta3::Convert(record));
}

}  // namespace

util::Expected<std::string> KubeadmAPIVersionFor(const Version& v) {
  // Example: 1.21.14 is below 1.22.0 and gets the error naming it, while 1.22.0 and 1.28.3 pass.
  if (v < Version{1, 22, 0, {}, {}})
    return util::Errorf("версия kubernetes %d.%d.%d не поддерживается: нужна 1.22 или новее", v.Major, v.Minor,
                        v.Patch);
  return std::string(v1beta3::kAPIVersion);
}

util::Expected<std::string> MarshalInitConfiguration(const InitConfiguration& record, const Version& version) {
  return MarshalForVersion(record, version);
}

util::Expected<std::string> MarshalJoinConfiguration(const JoinConfiguration& record, const Version& version) {
  return MarshalForVersion(record, version);
}

util::Expected<std::string> MarshalClusterConfiguration(const ClusterConfiguration& record, const Version& version) {
  return MarshalForVersion(record, version);
}

util::Expected<std::string> MarshalKubeletConfiguration(const KubeletConfiguration& record) {
  return MarshalYaml(record);
}

}  // namespace apis::kubeadm
