// The two check Jobs against the settings they must carry.
#include <gtest/gtest.h>

#include "securitychecks/securitychecks.h"

namespace {

using nlohmann::json;

// Both taint keys with operator Exists, so the check pods can be scheduled on control-plane nodes
// whatever those taints' values or effects.
const json kTolerations = json::parse(R"([
  {"key": "node-role.kubernetes.io/control-plane", "operator": "Exists"},
  {"key": "node-role.kubernetes.io/master", "operator": "Exists"}])");

// What both Jobs share, with the check's name, label, container, image and command line.
void ExpectCommon(const json& job, const std::string& name, const std::string& label, const std::string& container,
                  const std::string& image, const std::string& command) {
  EXPECT_EQ(job["apiVersion"], "batch/v1");
  EXPECT_EQ(job["kind"], "Job");
  EXPECT_EQ(job["metadata"], (json{{"name", name}, {"namespace", "kube-system"}, {"labels", {{label, "checks"}}}}));
  // Both Jobs allow two retries of a failed pod before the Job fails.
  EXPECT_EQ(job["spec"]["backoffLimit"], 2);
  const json& tmpl = job["spec"]["template"];
  EXPECT_EQ(tmpl["metadata"]["labels"], (json{{label, "checks"}})) << "the runner finds the pods by the Job's label";
  const json& pod = tmpl["spec"];
  EXPECT_EQ(pod["restartPolicy"], "Never");
  EXPECT_EQ(pod["hostNetwork"], true);
  // The selector requires the control-plane role label with an empty value, pinning the checks to
  // control-plane nodes.
  EXPECT_EQ(pod["nodeSelector"], (json{{"node-role.kubernetes.io/control-plane", ""}}));
  EXPECT_EQ(pod["tolerations"], kTolerations);
  ASSERT_EQ(pod["containers"].size(), 1u);
  const json& c = pod["containers"][0];
  EXPECT_EQ(c["name"], container);
  EXPECT_EQ(c["image"], image);
  // The command is a shell with -c and the whole tool command line as one argument, so the args
  // array holds a single string.
  EXPECT_EQ(c["command"], (json{"/bin/sh", "-c"}));
  EXPECT_EQ(c["args"], (json{command}));
}

TEST(CheckJobs, KubeBench) {
  // KubeBenchJob returns a result that can fail, unlike KubeHunterJob, which returns the JSON
  // directly.
  auto job = securitychecks::KubeBenchJob("10.0.0.5:5000");
  ASSERT_TRUE(job.ok()) << job.error().message();
  ExpectCommon(*job, "kubebenchjob", "kubebench", "ordan-kubebench-security",
               "10.0.0.5:5000/aquasec/kube-bench:e1c6c80d", "kube-bench --json --include-test-output");
  const json& pod = (*job)["spec"]["template"]["spec"];
  EXPECT_EQ(pod["hostPID"], true);
  const json& c = pod["containers"][0];
  // CPU and memory are requested, but only memory is limited.
  EXPECT_EQ(c["resources"], json::parse(R"({"requests": {"cpu": "100m", "memory": "256Mi"},
                                             "limits": {"memory": "512Mi"}})"));
  // Volume, host path, mount path; every mount read-only.
  const std::vector<std::array<std::string, 3>> table = {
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
  // The expected arrays are built in table order, so the comparison also checks the order of
  // volumes and mounts; trailing slashes and the differing mount path for /usr/bin are taken as
  // given.
  json volumes = json::array(), mounts = json::array();
  for (const auto& [volume, host, mount] : table) {
    volumes.push_back({{"name", volume}, {"hostPath", {{"path", host}}}});
    mounts.push_back({{"name", volume}, {"mountPath", mount}, {"readOnly", true}});
  }
  EXPECT_EQ(pod["volumes"], volumes);
  EXPECT_EQ(c["volumeMounts"], mounts);
}

TEST(CheckJobs, KubeHunter) {
  // Only the registry differs from the bench Job's source; the hunter image has no tag.
  json job = securitychecks::KubeHunterJob("registry.ordan.example");
  ExpectCommon(job, "kubehunterjob", "kubehunter", "ordan-kubehunter-security", "registry.ordan.example/aquasec/kube-hunter",
               "kube-hunter --pod --report json");
  const json& pod = job["spec"]["template"]["spec"];
  // No host PID namespace, no resources, no volumes.
  EXPECT_FALSE(pod.contains("hostPID"));
  EXPECT_FALSE(pod.contains("volumes"));
  EXPECT_FALSE(pod["containers"][0].contains("resources"));
  EXPECT_FALSE(pod["containers"][0].contains("volumeMounts"));
}

}  // namespace
