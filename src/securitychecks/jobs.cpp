// The Jobs of the two checks.
#include "securitychecks/securitychecks.h"

namespace securitychecks {

namespace {

using nlohmann::json;

// One hostPath volume: its volume name, the path on the node and the path inside the container.
struct HostMount {
  const char* volume;
  const char* hostPath;
  const char* mountPath;
};

// What the benchmark reads of the node, each mounted read-only.
constexpr HostMount kKubeBenchMounts[] = {
    {"etc-users", "/etc", "/etc"},
    {"var-lib-etcd", "/var/lib/etcd", "/var/lib/etcd"},
    {"var-lib-kubelet", "/var/lib/kubelet", "/var/lib/kubelet"},
    {"var-lib-kube-scheduler", "/var/lib/kube-scheduler", "/var/lib/kube-scheduler"},
    {"var-lib-kube-controller-manager", "/var/lib/kube-controller-manager", "/var/lib/kube-controller-manager"},
    {"etc-systemd", "/etc/systemd", "/etc/systemd"},
    {"lib-systemd", "/lib/systemd", "/lib/systemd/"},
    {"srv-kubernetes", "/srv/kubernetes", "/srv/kubernetes/"},
    {"etc-kubernetes", "/etc/kubernetes", "/etc/kubernetes"},
    {"usr-bin", "/usr/bin", "/usr/local/mount-from-host/bin"},
    {"etc-cni-netd", "/etc/cni/net.d/", "/etc/cni/net.d/"},
    {"opt-cni-bin", "/opt/cni/bin/", "/opt/cni/bin/"},
};

// Fills one Job through BaseJob. The image is added after the registry, and commandLine runs
// through "/bin/sh -c".
struct CheckJobSpec {
  const char* name;
  const char* labelKey;
  const char* container;
  const char* image;
  const char* commandLine;
};

// Settings both Jobs share; `spec` names the check.
json BaseJob(const CheckJobSpec& spec, const std::string& registry) {
  // The same labels go on the Job and on its pod template, with CheckLabelValue as the value.
  const json labels = {{spec.labelKey, CheckLabelValue}};
  // Registry "reg.local" and image "x" give "reg.local/x".
  json container = {{"name", spec.container},
                    {"image", registry + "/" + spec.image},
                    {"command", {"/bin/sh", "-c"}},
                    {"args", {spec.commandLine}}};
  // Tolerating both role keys with Exists lets the pod run on control-plane nodes that carry
  // either taint.
  json tolerations = json::array();
  for (const char* key : {"node-role.kubernetes.io/control-plane", "node-role.kubernetes.io/master"})
    tolerations.push_back({{"key", key}, {"operator", "Exists"}});
  json podSpec = {{"containers", json::array({std::move(container)})},
                  {"restartPolicy", "Never"},
                  {"hostNetwork", true},
                  {"nodeSelector", {{"node-role.kubernetes.io/control-plane", ""}}},
                  {"tolerations", std::move(tolerations)}};
  return {{"apiVersion", "batch/v1"},
          {"kind", "Job"},
          {"metadata", {{"name", spec.name}, {"namespace", JobNamespace}, {"labels", labels}}},
          {"spec",
           {{"backoffLimit", 2},
            {"template", {{"metadata", {{"labels", labels}}}, {"spec", std::move(podSpec)}}}}}};
}

}  // namespace

util::Expected<k8s::Object> KubeBenchJob(const std::string& registry) {
  json job = BaseJob({KubeBenchJobName, KubeBenchLabelKey, KubeBenchContainerName, KubeBenchImageName,
                      KubeBenchCommandLine},
                     registry);
  // These are references into job, so the edits below change the returned Job in place.
  json& pod = job["spec"]["template"]["spec"];
  json& container = pod["containers"][0];
  json volumes = json::array();
  json mounts = json::array();
  // Each entry gives one volume and one read-only mount that share its name.
  for (const auto& m : kKubeBenchMounts) {
    volumes.push_back({{"name", m.volume}, {"hostPath", {{"path", m.hostPath}}}});
    mounts.push_back({{"name", m.volume}, {"mountPath", m.mountPath}, {"readOnly", true}});
  }
  pod["hostPID"] = true;
  pod["volumes"] = std::move(volumes);
  container["volumeMounts"] = std::move(mounts);
  // Requests 100m CPU and 256Mi of memory, with a 512Mi memory limit and no CPU limit.
  container["resources"] = {{"requests", {{"cpu", "100m"}, {"memory", "256Mi"}}},
                            {"limits", {{"memory", "512Mi"}}}};
  return job;
}

// The second check's Job is the base Job unchanged: no host paths, no hostPID and no resource
// settings.
k8s::Object KubeHunterJob(const std::string& registry) {
  return BaseJob({KubeHunterJobName, KubeHunterLabelKey, KubeHunterContainerName, KubeHunterImageName,
                  KubeHunterCommandLine},
                 registry);
}

}  // namespace securitychecks
