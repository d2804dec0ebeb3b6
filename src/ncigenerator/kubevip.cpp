/*
 * Renders the kube-vip static Pod manifest into a single file entry. The interface and API address
 * are YAML-quoted before substitution. The image is built from the compiled-in default registry
 * and KubeVipImage and inserted unquoted.
 */
#include "ncigenerator/file_entry.h"
#include "ncigenerator/ncigenerator.h"
#include "util/build_settings.h"
#include "util/format.h"

namespace ncigenerator {

namespace {

// Static Pod of kube-vip: %s are the image, the interface and the API address.
constexpr const char* kKubeVipManifest = R"(---
apiVersion: v1
kind: Pod
metadata:
  creationTimestamp: null
  name: kube-vip
  namespace: kube-system
spec:
  containers:
  - args:
    - manager
    env:
    - name: cp_enable
      value: "true"
    - name: vip_interface
      value: %s
    - name: address
      value: %s
    - name: port
      value: "6443"
    - name: vip_arp
      value: "true"
    - name: vip_leaderelection
      value: "true"
    - name: vip_leaseduration
      value: "15"
    - name: vip_renewdeadline
      value: "10"
    - name: vip_retryperiod
      value: "2"
    - name: prometheus_server
      value: ":2112"
    - name: vip_cidr
      value: "32"
    - name: cp_namespace
      value: "kube-system"
    - name: vip_ddns
      value: "false"
    - name: svc_enable
      value: "false"
    image: %s
    imagePullPolicy: IfNotPresent
    name: kube-vip
    resources:
      limits:
        memory: 320Mi
      requests:
        cpu: 100m
        memory: 32Mi
    securityContext:
      capabilities:
        add:
        - NET_ADMIN
        - NET_RAW
    volumeMounts:
    - mountPath: /etc/kubernetes/admin.conf
      name: kubeconfig
  hostAliases:
  - hostnames:
    - kubernetes
    ip: 127.0.0.1
  hostNetwork: true
  volumes:
  - hostPath:
      path: /etc/kubernetes/admin.conf
    name: kubeconfig
status: {}
)";

}  // namespace

v1::File getKubeVIPConfig(const std::string& iface, const std::string& apiAddress) {
  // KubeVipImage starts with a slash, so a default registry "reg.local" gives
  // "reg.local/kube-vip:v0.5.11".
  const std::string image = std::string(settings::kDefaultRegistry) + KubeVipImage;
  // The arguments must follow the placeholders' order in the text, which is vip_interface, address
  // and then image; swapping them would put the image name into an environment value.
  return detail::Entry(KubeVipManifestPath, v1::FileTypeFile, "0644",
                       util::Sprintf(kKubeVipManifest, detail::YamlQuote(iface), detail::YamlQuote(apiAddress),
                                     image));
}

}  // namespace ncigenerator
