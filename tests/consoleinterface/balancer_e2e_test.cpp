// An install whose API and ingress addresses are served by an external balancer, the
// real HAProxy on a balancer host of the lab (tests/lab/lab.sh balancer): it answers at
// the API address before the run with a configuration of its own, everything the run
// does with the cluster passes through it, and after the run the main configuration
// plus the "haproxy.cfg" the run wrote is loaded in its place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "lab/e2e.h"
#include "lab/e2e_checks.h"
#include "lab/skip.h"

namespace {

using teste2e::Describe;
using teste2e::RunResult;
using testlab::Node;

// Held by the balancer host alone (the test holds the lab_vip lock).
constexpr const char* kApiVIP = "10.213.7.241";
constexpr const char* kIngressVIP = "10.213.7.242";

int Lab(const std::string& args, std::string* out) {
  return testlab::RunLocal("bash " + std::string(ORDLAB_SCRIPT) + " " + args + " 2>&1", out);
}

// Sessions the balancer passed to `server` of `backend`, -1 when it has no such server.
long Sessions(const std::string& id, const std::string& backend, const std::string& server, std::string* stat) {
  Lab("lbstat " + id, stat);
  const std::string prefix = backend + " " + server + " ";
  for (size_t at = 0; at < stat->size();) {
    size_t nl = stat->find('\n', at);
    std::string line = stat->substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(line.rfind(' ') + 1));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return -1;
}

// An HTTP GET from this machine: the body, "" when nothing answered.
std::string Get(const std::string& url) {
  std::string out;
  if (testlab::RunLocal("curl -s --noproxy '*' --max-time 3 " + url, &out) != 0) return "";
  return out;
}

TEST(BalancerE2E, InstallThroughHAProxyThenReloadWithWrittenFile) {
  if (access("/usr/sbin/haproxy", X_OK) != 0) TESTLAB_SKIP("haproxy is not installed (run scripts/setup.sh)");
  REQUIRE_ENV(env, 2);
  const auto& lab = env->lab();
  const Node& master = lab.node(0);
  const Node& worker = lab.node(1);
  std::string out;
  ASSERT_EQ(Lab("balancer " + lab.id() + " " + kApiVIP + " " + kIngressVIP, &out), 0) << out;

  // Before the run: the API address to the master's API port, which nothing serves yet.
  const std::string bootstrap = env->Path("api-bootstrap.cfg");
  std::ofstream(bootstrap) << "frontend api-bootstrap\n    bind " << kApiVIP
                           << ":6443\n    default_backend api-bootstrap\n\nbackend api-bootstrap\n    server "
                           << master.hostname << " " << master.addr << ":6443\n";
  ASSERT_EQ(Lab("haproxy " + lab.id() + " " + bootstrap, &out), 0) << out;

  const std::string workdir = env->Path("lb");
  RunResult r = env->Run(env->InstallArgs(
      "cluster", {master.addr}, {worker.addr},
      {"--cluster-name", "lb", "--ha-type", "single", "--api-endpoint", kApiVIP, "--ingress-vip", kIngressVIP,
       "--use-external-kubeapi-lb", "--use-external-ingress-lb", "--workdir", workdir}));
  std::printf("[ run      ] install %.1f s\n", r.wallSeconds);
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_NE(r.out.find("Ingress external LB: true\nKubernetes API external LB: true\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nКластер успешно развернут\n"), std::string::npos) << r.out;

  // Only the balancer holds the API address; the worker joined and the kubeconfig
  // points through it.
  EXPECT_EQ(master.Exec("ip -4 -o addr show dev eth0", &out), 0);
  EXPECT_EQ(out.find(std::string(" ") + kApiVIP + "/"), std::string::npos) << out;
  const std::string server = std::string("server: https://") + kApiVIP + ":6443";
  const std::string kubeconfig = workdir + "/clusteradmin.conf";
  EXPECT_NE(testlab::ReadLocalFile(kubeconfig).find(server), std::string::npos);
  EXPECT_NE(testlab::ReadLocalFile(worker.HostPath("/etc/kubernetes/kubelet.conf")).find(server), std::string::npos);
  std::string stat;
  const long duringRun = Sessions(lab.id(), "api-bootstrap", master.hostname, &stat);
  EXPECT_GT(duringRun, 1) << stat;  // the worker's join and the installer's client at least

  // Something on the worker's ingress node ports, to see the ingress frontends pass traffic.
  ASSERT_EQ(worker.Exec("mkdir -p /tmp/ingress && echo ingress-of-" + worker.hostname +
                            " >/tmp/ingress/index.html && for p in 30080 30443; do setsid python3 -m http.server $p"
                            " --bind " + worker.addr + " --directory /tmp/ingress </dev/null >/dev/null 2>&1 & done",
                        &out),
            0)
      << out;

  // After the run: the main configuration and the written file, reloaded.
  ASSERT_EQ(Lab("haproxy " + lab.id() + " " + workdir + "/haproxy.cfg", &out), 0) << out;
  EXPECT_NE(out.find("Configuration file is valid"), std::string::npos) << out;
  EXPECT_NE(out.find("haproxy: reloaded"), std::string::npos) << out;

  ASSERT_EQ(env->Kubectl(kubeconfig, "get nodes -o wide", &out), 0) << out;
  EXPECT_NE(out.find(master.hostname + "   Ready    control-plane"), std::string::npos) << out;
  EXPECT_NE(out.find(worker.hostname + "   Ready    <none>"), std::string::npos) << out;
  EXPECT_GT(Sessions(lab.id(), "lb-api-server", master.hostname, &stat), 0) << stat;
  EXPECT_EQ(Sessions(lab.id(), "api-bootstrap", master.hostname, &stat), -1) << stat;

  const std::string want = "ingress-of-" + worker.hostname + "\n";
  std::string http, https;
  for (int i = 0; i < 50 && (http != want || https != want); ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    http = Get(std::string("http://") + kIngressVIP + ":80/");
    https = Get(std::string("http://") + kIngressVIP + ":443/");
  }
  EXPECT_EQ(http, want);
  EXPECT_EQ(https, want);  // TCP passed through as it is: plain HTTP on the https port here
  EXPECT_GT(Sessions(lab.id(), "lb-ingress-http", worker.hostname, &stat), 0) << stat;
  EXPECT_GT(Sessions(lab.id(), "lb-ingress-https", worker.hostname, &stat), 0) << stat;
}

}  // namespace
