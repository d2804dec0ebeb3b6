// Records shared by the cluster model tests.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "apis/kubeadm/defaults.h"
#include "clusterconfig/cluster.h"
#include "hostinterface/host_exec.h"

namespace model_test {

// A host that only knows its management address; every operation fails.
class AddressOnlyHost : public hostinterface::HostExec {
 public:
  // The constructor only stores the address that GetManagementAddr hands back; this host holds no
  // other state.
  explicit AddressOnlyHost(std::string addr) : addr_(std::move(addr)) {}
  // Every file and command override returns the error from Fail, so a call that reaches this host
  // reports failure instead of acting on the machine that runs the tests.
  util::Error CheckDirectoryExist(const util::Context&, bool, const std::string&) override { return Fail(); }
  util::Error CheckFileExist(const util::Context&, bool, const std::string&) override { return Fail(); }
  hostinterface::ExecResult ExecuteShellCommand(const util::Context&, const std::string&) override {
    // Command results pair empty output with the same failure, so a caller cannot mistake an empty
    // string for a successful run.
    return {"", Fail()};
  }
  hostinterface::ExecResult ExecuteShellCommandWithEnvVars(const util::Context&, const std::string&,
                                                           const hostinterface::Env&) override {
    return {"", Fail()};
  }
  hostinterface::ExecResult ExecuteShellCommands(const util::Context&, const std::vector<std::string>&) override {
    return {"", Fail()};
  }
  hostinterface::ExecResult ExecuteShellCommandsWithEnvVars(const util::Context&, const std::vector<std::string>&,
                                                            const hostinterface::Env&) override {
    return {"", Fail()};
  }
  // This is the one query that gives a usable answer; MakeNode passes the same text here and to
  // the node's IPv4 address, so both views of the node agree.
  std::string GetManagementAddr() const override { return addr_; }
  bool IsRoot() const override { return false; }
  util::Expected<std::string> ReadFile(const util::Context&, bool, const std::string&) override { return Fail(); }
  util::Error WriteFile(const util::Context&, bool, std::istream&, const std::string&, mode_t) override {
    return Fail();
  }

 private:
  // All failing overrides share one message, so a test that sees "not available in this test"
  // knows the code under test tried to reach a host.
  static util::Error Fail() { return util::Error::New("not available in this test"); }
  std::string addr_;
};

// A node of the given role reached at `mgmtAddr`.
inline nodeconfig::ClusterNode MakeNode(const std::string& type, const std::string& hostname,
                                        const std::string& mgmtAddr, const std::string& os, bool bootstrap = false) {
  // Fields that MakeNode does not assign keep the ClusterNode defaults.
  nodeconfig::ClusterNode n;
  n.Type = type;
  n.Hostname = hostname;
  n.OperatingSystem = os;
  n.BootstrapNode = bootstrap;
  n.IPv4.Address = nodeconfig::IPv4Net::ParseDotted(mgmtAddr);
  n.SetExecutor(std::make_shared<AddressOnlyHost>(mgmtAddr));
  return n;
}

// A record with every stored field set, plus run-time state and secrets that the
// cluster file must not carry.
inline clusterconfig::Cluster FullySetCluster() {
  // Starts from the NewClusterConfig defaults and then overwrites them, so the kubeadm records
  // hold defaults wherever no field is set below.
  clusterconfig::Cluster c = clusterconfig::NewClusterConfig();
  c.SetControlplaneSingleNode();
  c.SSHPrivateKey = "/root/.ssh/id_ed25519";
  c.SSHPrivateKeyData = "KEY-DATA";
  c.SSHUser = "ordan";
  // Each chained assignment gives the kubeadm copy and the services copy the same value, matching
  // what the setters store in both places.
  c.ClusterConfig.ClusterName = c.ServicesConfig.ClusterName = "demo";
  c.ClusterConfig.ControlPlaneEndpoint = c.ServicesConfig.ControlPlaneEndpoint = "10.0.0.11:6443";
  c.ClusterConfig.APIServer.CertSANs = {"10.0.0.11"};
  c.ClusterConfig.Networking.PodSubnet = c.ServicesConfig.PodSubnet = "10.244.0.0/16";
  c.ClusterConfig.Networking.ServiceSubnet = c.ServicesConfig.ServiceSubnet = "10.96.0.0/12";
  c.Kubelet.ProviderID = "ordan://0b5c1f7e";
  c.Secure = true;
  c.TimeZone = "Asia/Novosibirsk";
  // The list holds an empty entry next to a name.
  c.NtpServers = {"ntp1.corp", ""};
  c.SELinuxEnabled = true;
  // One entry gives only an address, and the other gives an address and a host name.
  c.Nodes = {{"10.0.0.11"}, {"10.0.0.12", "worker-2.corp"}};

  auto& sc = c.ServicesConfig;
  sc.SetClusterTypeStandalone();
  sc.OrdanReleaseVersion = "2.5.2";
  sc.IngressVIP = "10.0.0.100";
  sc.ClusterAPIVIP = "10.0.0.11";
  sc.DeployKeepalived = true;
  sc.IngressKeepalived = false;
  sc.Ingress = "*.apps.demo.corp";
  sc.SystemRegistry = "registry.corp:5000";
  sc.MonitoringDashboards = "dashboards.apps.demo.corp";
  sc.BackendURI = "api.apps.demo.corp";
  sc.AuthURI = "auth.apps.demo.corp";
  sc.FrontendURI = "ordan.apps.demo.corp";
  sc.OpensearchURI = "opensearch.apps.demo.corp";
  sc.OpensearchDashboardURI = "logs.apps.demo.corp";
  sc.MonitoringID = "demo-01";
  sc.VictoriaMetricsInsertURI = "vminsert.apps.demo.corp";
  sc.RemoteVictoriaMetricsEndpoint = "vm.corp:8428";
  sc.MonitoringPass = "pass-mon";
  sc.OrdanPass = "pass-ordan";
  sc.JWTKey = "jwt-key";
  sc.BackendAuthClientSecret = "cs-backend";
  sc.GrafanaAuthClientSecret = "cs-grafana";
  sc.OpensearchAuthClientSecret = "cs-opensearch";

  // From here on the values are the run-time state and secrets that, per the function's comment,
  // the cluster file must not carry; each one is non-empty, so a test can notice it if it appears
  // in written output.
  c.bootsrapToken = "tok.secret";
  c.kubeCertificateHash = "sha256:cahash";
  c.EncryptionConfiguration = "enc-key";
  c.DryRun = true;
  c.SkipNodeCheck = true;
  c.certFiles = {{"ca.crt", "cert-bytes"}};
  c.workDir = "/tmp/not-stored";
  // Only the master is marked as the bootstrap node, and both host names use non-ASCII letters.
  c.MasterNodes = {MakeNode("master", "узел-1", "10.0.0.11", "debian", true)};
  c.WorkerNodes = {MakeNode("worker", "узел-2", "10.0.0.12", "debian")};
  return c;
}

}  // namespace model_test
