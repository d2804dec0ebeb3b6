// The lab's cluster emulator: kubeadm on lab nodes brings up a cluster whose API server
// (in the first node's network namespace) the real kubectl and the program's client reach
// over TLS; joins are checked as kubeadm checks them; Jobs and the services operator act
// over time; the node agent reports each node's own facts.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "hostremote/remote_linux_host.h"
#include "k8s/rest_config.h"
#include "lab/fakeapi/fake_api_server.h"
#include "lab/lab.h"
#include "nodeconfig/cluster_node.h"

namespace {

namespace fs = std::filesystem;
using testlab::Lab;
using testlab::Node;

// The CA and signing-key files a control-plane join needs copied from the first node; the init
// test checks each exists, and the join test copies exactly these.
const char* const kSharedCerts[] = {"ca.crt", "ca.key", "sa.key", "sa.pub", "front-proxy-ca.crt",
                                    "front-proxy-ca.key", "etcd/ca.crt", "etcd/ca.key"};

// Wraps s in single quotes for a POSIX shell; each embedded quote becomes '\'' (close, escaped
// quote, reopen). Example: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs `cmd` on the node over SSH as the sudo user; `what` selects the output kept.
enum class Keep { kBoth, kStdout, kStderr };
// kStdout wraps the command in braces and drops stderr; kStderr uses "2>&1 >/dev/null", whose
// left-to-right order sends stderr into the captured pipe and discards stdout. The whole remote
// command is quoted once more so the local shell hands it to ssh as one argument.
int Ssh(const Lab& lab, const Node& n, const std::string& cmd, std::string* out = nullptr, Keep keep = Keep::kBoth) {
  std::string remote = cmd;
  if (keep == Keep::kStdout) remote = "{ " + cmd + "; } 2>/dev/null";
  if (keep == Keep::kStderr) remote = "{ " + cmd + "; } 2>&1 >/dev/null";
  return testlab::RunLocal(lab.SshCommand() + " " + Lab::kSudoUser + "@" + n.addr + " " + Quote(remote), out);
}

// HostPath maps a path inside the node to the host file behind it; an empty result means no
// mapping, and the ASSERT returns from this helper only, so callers must check for failure. The
// file is created with its parents and truncated.
void WriteNodeFile(const Node& n, const std::string& nodePath, const std::string& data) {
  const std::string p = n.HostPath(nodePath);
  ASSERT_FALSE(p.empty()) << nodePath;
  fs::create_directories(fs::path(p).parent_path());
  std::ofstream(p, std::ios::trunc) << data;
}

// The lab instance whose first node holds the cluster of SharedCluster ("" = none).
std::string g_sharedCluster;

// A node as fresh as the lab made it, but for its agent: no cluster, no kubeadm answers.
void Fresh(const Lab& lab, const Node& n) {
  (void)n.Exec("kubeadm reset -f >/dev/null 2>&1; rm -rf /var/lib/ordlab/standin /var/lib/ordlab/kubectl");
  n.ClearCalls();
  // Resetting the first node destroys the shared cluster, so forgetting it makes the next
  // SharedCluster call init again. The nodes are compared by address, as the lab hands out
  // references to its own nodes.
  if (&n == &lab.node(0)) g_sharedCluster.clear();
}

// Builds two YAML documents joined by "---". extra lands at the end of the InitConfiguration part,
// so it must end with a newline. The node's address is added as a certificate SAN, next to the
// endpoint used as controlPlaneEndpoint.
std::string InitConfig(const Node& n, const std::string& endpoint, const std::string& extra = "") {
  return "apiVersion: kubeadm.k8s.io/v1beta3\nkind: InitConfiguration\nlocalAPIEndpoint:\n  advertiseAddress: " +
         n.addr + "\n  bindPort: 6443\nnodeRegistration:\n  name: " + n.hostname + "\n" + extra +
         "---\napiVersion: kubeadm.k8s.io/v1beta3\nkind: ClusterConfiguration\ncontrolPlaneEndpoint: " + endpoint +
         "\napiServer:\n  certSANs:\n  - " + n.addr + "\n";
}

// hash must have the "sha256:<hex>" form CaKeyHash returns. With controlPlane set, a controlPlane
// section gives the node's own advertise address and port 6443.
std::string JoinConfig(const Node& n, const std::string& token, const std::string& endpoint, const std::string& hash,
                       bool controlPlane) {
  std::string y = "apiVersion: kubeadm.k8s.io/v1beta3\nkind: JoinConfiguration\ndiscovery:\n  bootstrapToken:\n"
                  "    token: " + token + "\n    apiServerEndpoint: " + endpoint + "\n    caCertHashes:\n    - " +
                  hash + "\nnodeRegistration:\n  name: " + n.hostname + "\n";
  if (controlPlane) y += "controlPlane:\n  localAPIEndpoint:\n    advertiseAddress: " + n.addr + "\n    bindPort: 6443\n";
  return y;
}

// "sha256:" and the hex digest of the DER SubjectPublicKeyInfo of the PEM certificate.
std::string CaKeyHash(const std::string& pem) {
  // Parses the PEM from a memory buffer; an unreadable certificate yields "".
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!cert) return "";
  unsigned char* der = nullptr;
  // With der null, i2d_PUBKEY allocates the DER buffer itself, and it is freed with OPENSSL_free;
  // a length of zero or less means failure.
  int len = i2d_PUBKEY(X509_get0_pubkey(cert), &der);
  X509_free(cert);
  if (len <= 0) return "";
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  EVP_Digest(der, static_cast<size_t>(len), md, &mdLen, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  static const char hex[] = "0123456789abcdef";
  std::string out = "sha256:";
  // Each digest byte becomes two lowercase hex digits, high nibble first: 0xa3 gives "a3".
  // SHA-256's 32 bytes give 64 digits, hence the 7 + 64 length checked by the init test.
  for (unsigned int i = 0; i < mdLen; ++i) out += {hex[md[i] >> 4], hex[md[i] & 15]};
  return out;
}

// A host file holding content, removed on destruction. mkstemp creates a unique name; the
// descriptor is closed at once and the file reopened by name to write it.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    char tmpl[] = "/tmp/labcluster.XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) ::close(fd);
    path_ = tmpl;
    std::ofstream(path_, std::ios::trunc) << content;
  }
  ~TempFile() { fs::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Connects to the node's API server with its admin.conf. On failure it records a non-fatal failure
// and returns null, so callers ASSERT_TRUE the pointer.
std::unique_ptr<fakeapi::FakeApiServer> Attach(const Node& n) {
  auto s = fakeapi::FakeApiServer::Attach(testlab::ReadLocalFile(n.HostPath("/etc/kubernetes/admin.conf")));
  EXPECT_TRUE(s.ok()) << s.error().message();
  return s.ok() ? std::move(*s) : nullptr;
}

// The metadata.name of every listed Node; an empty set when listing fails.
std::set<std::string> NodeNames(const fakeapi::FakeApiServer& api) {
  std::set<std::string> names;
  auto list = api.Admin()->Nodes().List(util::Context::Background());
  EXPECT_TRUE(list.ok()) << list.error().message();
  if (list.ok())
    for (const auto& item : (*list)["items"]) names.insert(item["metadata"]["name"].get<std::string>());
  return names;
}

// Init on `n` over SSH; asserts that it worked and that kubeadm's output has no "error".
void Init(const Lab& lab, const Node& n, const std::string& endpoint) {
  // The config stays at /root/kubeadmconfig.yaml, and later commands (kubeconfig user, a second
  // init, refused flags) pass that same file.
  WriteNodeFile(n, "/root/kubeadmconfig.yaml", InitConfig(n, endpoint));
  std::string out;
  ASSERT_EQ(Ssh(lab, n, "sudo kubeadm init --config /root/kubeadmconfig.yaml", &out), 0) << out;
  // Any lowercase "error" anywhere in the combined output fails the test, even when kubeadm exits
  // with 0.
  EXPECT_EQ(out.find("error"), std::string::npos) << out;
  EXPECT_NE(out.find("Your Kubernetes control-plane has initialized successfully!"), std::string::npos) << out;
}

// The first node after one init, made once for the tests that only use the cluster. Its
// API server starts with Jobs completing after a second (an option given at start).
const Node& SharedCluster(const Lab& lab) {
  // The cluster is reused while g_sharedCluster holds this lab's id, so a new lab instance forces
  // a new init. It is recorded only when the current test has no failure, so a failed init is
  // retried by the next test. The options file is written before init so the server that init
  // starts reads it.
  const Node& n = lab.node(0);
  if (g_sharedCluster != lab.id()) {
    Fresh(lab, n);
    // Jobs complete one second after creation, and their pods' log is "done" with a newline.
    WriteNodeFile(n, "/var/lib/ordlab/standin/fakeapi.options", "jobCompleteSeconds=1\njobLog=\"done\\n\"\n");
    Init(lab, n, n.addr + ":6443");
    if (!::testing::Test::HasFailure()) g_sharedCluster = lab.id();
  }
  return n;
}

TEST(LabCluster, InitServesTheClusterToTheRealKubectl) {
  TESTLAB_REQUIRE(lab, 1);
  const Node& n = SharedCluster(*lab);
  // Failures inside SharedCluster only leave the helper, so each test stops here when setup
  // failed.
  ASSERT_FALSE(::testing::Test::HasFailure());

  for (const char* f : kSharedCerts) EXPECT_TRUE(fs::is_regular_file(n.HostPath(std::string("/etc/kubernetes/pki/") + f))) << f;
  for (const char* f : {"apiserver.crt", "apiserver.key", "etcd/healthcheck-client.crt", "etcd/healthcheck-client.key"})
    EXPECT_TRUE(fs::is_regular_file(n.HostPath(std::string("/etc/kubernetes/pki/") + f))) << f;
  // The API server outlives the SSH session that started it, in the node's namespace only.
  TempFile admin(testlab::ReadLocalFile(n.HostPath("/etc/kubernetes/admin.conf")));
  // The host-side copy of admin.conf lets the kubectl on the host use the node's credentials; the
  // request timeout bounds a server that never answers.
  const std::string kubectl = "kubectl --request-timeout=10s --kubeconfig " + Quote(admin.path());
  std::string out;
  ASSERT_EQ(testlab::RunLocal(kubectl + " config view -o jsonpath='{.clusters[0].cluster.server}'", &out), 0) << out;
  EXPECT_EQ(out, "https://" + n.addr + ":6443");
  ASSERT_EQ(testlab::RunLocal(kubectl + " get nodes -o name", &out), 0) << out;
  EXPECT_EQ(out, "node/" + n.hostname + "\n");
  ASSERT_EQ(testlab::RunLocal(kubectl + " get daemonsets -n kube-system -o name", &out), 0) << out;
  EXPECT_EQ(out, "daemonset.apps/kube-proxy\n");
  ASSERT_EQ(testlab::RunLocal(kubectl + " get node " + n.hostname +
                                  " -o jsonpath='{.metadata.labels.node-role\\.kubernetes\\.io/control-plane}|{.spec.taints[0].key}:{.spec.taints[0].effect}'",
                              &out),
            0)
      << out;
  // The control-plane label's value is empty, so the output starts with the separator "|".
  EXPECT_EQ(out, "|node-role.kubernetes.io/control-plane:NoSchedule");
  // The administrator's certificate: CN=kubernetes-admin in system:masters, signed by the cluster CA.
  ASSERT_EQ(testlab::RunLocal(kubectl + " config view --raw -o jsonpath='{.users[0].user.client-certificate-data}'"
                                        " | base64 -d | openssl x509 -noout -subject -nameopt compat",
                              &out),
            0);
  // -nameopt compat prints the subject in the slash-separated form matched here.
  EXPECT_EQ(out, "subject=/O=system:masters/CN=kubernetes-admin\n");
  // openssl verify exits with 0 only when apiserver.crt chains to the cluster's ca.crt.
  ASSERT_EQ(testlab::RunLocal("openssl verify -CAfile " + Quote(n.HostPath("/etc/kubernetes/pki/ca.crt")) + " " +
                                  Quote(n.HostPath("/etc/kubernetes/pki/apiserver.crt")),
                              &out),
            0)
      << out;

  // The CA-key hash command the program runs gives the hash of the CA's public key.
  ASSERT_EQ(Ssh(*lab, n,
                "sudo openssl x509 -in /etc/kubernetes/pki/ca.crt -pubkey -noout | openssl pkey -pubin -outform DER | "
                "openssl dgst -sha256",
                &out),
            0)
      << out;
  // The command's output is openssl dgst's "SHA2-256(stdin)= <hex>" line, so the 7-character
  // "sha256:" prefix is cut off before comparing the hex digits.
  const std::string hash = CaKeyHash(testlab::ReadLocalFile(n.HostPath("/etc/kubernetes/pki/ca.crt")));
  ASSERT_EQ(hash.size(), 7u + 64u);
  EXPECT_EQ(out, "SHA2-256(stdin)= " + hash.substr(7) + "\n");

  // A second init fails as kubeadm's preflight does, and leaves the cluster as it was.
  std::string err;
  // Only stderr is kept, where the preflight message appears; the exit status must be exactly 1.
  EXPECT_EQ(Ssh(*lab, n, "sudo kubeadm init --config /root/kubeadmconfig.yaml", &err, Keep::kStderr), 1);
  EXPECT_NE(err.find("[ERROR Port-6443]: Port 6443 is in use"), std::string::npos) << err;
  // An unchanged CA public-key hash shows the second init did not regenerate the certificates.
  EXPECT_EQ(CaKeyHash(testlab::ReadLocalFile(n.HostPath("/etc/kubernetes/pki/ca.crt"))), hash);
  EXPECT_EQ(testlab::RunLocal(kubectl + " get nodes -o name", &out), 0) << out;
}

TEST(LabCluster, UserKubeconfigAndRoleBindingGiveAWorkingClient) {
  TESTLAB_REQUIRE(lab, 1);
  const Node& n = SharedCluster(*lab);
  ASSERT_FALSE(::testing::Test::HasFailure());
  std::string kc, out;
  // The kubeconfig is printed on stdout; keeping stdout only stops any stderr text from ending up
  // in the YAML.
  ASSERT_EQ(Ssh(*lab, n, "sudo kubeadm kubeconfig user --client-name=ordan --config /root/kubeadmconfig.yaml", &kc,
                Keep::kStdout),
            0);
  TempFile user(kc);
  const std::string kubectl = "kubectl --request-timeout=10s --kubeconfig " + Quote(user.path());
  ASSERT_EQ(testlab::RunLocal(kubectl + " config view --raw -o jsonpath='{.users[0].user.client-certificate-data}'"
                                        " | base64 -d | openssl x509 -noout -subject -nameopt compat",
                              &out),
            0);
  EXPECT_EQ(out, "subject=/CN=ordan\n");
  // Signed by the cluster CA: authenticated, but without a binding not allowed to list nodes.
  EXPECT_NE(testlab::RunLocal(kubectl + " get nodes -o name", &out), 0);
  EXPECT_NE(out.find("User \"ordan\" cannot list resource \"nodes\""), std::string::npos) << out;

  const std::string bind =
      "sudo kubectl create clusterrolebinding rb-cluster-admin-ordan --clusterrole=cluster-admin --user=ordan "
      "--kubeconfig=/etc/kubernetes/admin.conf";
  ASSERT_EQ(Ssh(*lab, n, bind, &out), 0) << out;
  EXPECT_EQ(out, "clusterrolebinding.rbac.authorization.k8s.io/rb-cluster-admin-ordan created\n");
  // The program's own client with that kubeconfig now works as ordan.
  auto cfg = k8s::RestConfigFromKubeconfig(kc);
  ASSERT_TRUE(cfg.ok()) << cfg.error().message();
  auto client = k8s::Client::New(*cfg);
  ASSERT_TRUE(client.ok());
  auto nodes = (*client)->Nodes().List(util::Context::Background());
  ASSERT_TRUE(nodes.ok()) << nodes.error().message();
  ASSERT_EQ((*nodes)["items"].size(), 1u);
  EXPECT_EQ((*nodes)["items"][0]["metadata"]["name"], n.hostname);
  // A second binding of that name is refused, by the stand-in and by the API server.
  EXPECT_EQ(Ssh(*lab, n, bind, &out), 1);
  EXPECT_NE(out.find("\"rb-cluster-admin-ordan\" already exists"), std::string::npos) << out;
  (void)n.Exec("rm -rf /var/lib/ordlab/kubectl");
  EXPECT_EQ(Ssh(*lab, n, bind, &out), 1);
  EXPECT_NE(out.find("\"rb-cluster-admin-ordan\" already exists"), std::string::npos) << out;
}

// A process that has not ended (a zombie has).
bool Alive(pid_t pid) {
  // /proc/<pid>/stat reads "pid (comm) state ...", and comm may itself hold ')' or blanks, so the
  // state is taken two characters after the last ')'. A missing process gives an empty read and
  // false; state 'Z' (zombie) also gives false.
  const std::string stat = testlab::ReadLocalFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// Polls until `done` holds or `seconds` passed.
template <class F>
bool WaitFor(double seconds, F done) {
  // Polls every 50 ms and checks once more after the deadline, so a condition that became true
  // during the last sleep still counts.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// A minimal Job in kube-system with one container named "c" and image "i"; the wide kubectl output
// test expects exactly these in CONTAINERS and IMAGES.
nlohmann::json Job(const std::string& name) {
  nlohmann::json container = {{"name", "c"}, {"image", "i"}};
  nlohmann::json podSpec = {{"restartPolicy", "Never"}, {"containers", nlohmann::json::array({container})}};
  return {{"apiVersion", "batch/v1"},
          {"kind", "Job"},
          {"metadata", {{"name", name}, {"namespace", "kube-system"}}},
          {"spec", {{"template", {{"spec", podSpec}}}}}};
}

// Gives "missing" when the Get fails, the type of the first condition that is Complete or Failed
// with status "True", and otherwise "running".
std::string JobOutcome(const fakeapi::FakeApiServer& api, const std::string& name) {
  auto j = api.Admin()->Jobs("kube-system").Get(util::Context::Background(), name);
  if (!j.ok()) return "missing";
  for (const auto& c : (*j)["status"].value("conditions", nlohmann::json::array()))
    if (c["status"] == "True" && (c["type"] == "Complete" || c["type"] == "Failed")) return c["type"];
  return "running";
}

TEST(LabCluster, JobsEndByThemselvesAfterTheDelay) {
  TESTLAB_REQUIRE(lab, 1);
  const Node& n = SharedCluster(*lab);
  ASSERT_FALSE(::testing::Test::HasFailure());
  auto api = Attach(n);
  ASSERT_TRUE(api);
  // SetOption returns an error that is false on success. The Job names are given as
  // namespace/name.
  ASSERT_FALSE(api->SetOption("failJobs", nlohmann::json::array({"kube-system/broken"})));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(api->Admin()->Jobs("kube-system").Create(util::Context::Background(), Job("init")).ok());
  ASSERT_TRUE(api->Admin()->Jobs("kube-system").Create(util::Context::Background(), Job("broken")).ok());
  // Read right after creation, well before the one-second completion delay.
  EXPECT_EQ(JobOutcome(*api, "init"), "running");
  ASSERT_TRUE(WaitFor(5, [&] { return JobOutcome(*api, "init") == "Complete"; }));
  // Completion must not come noticeably earlier than the configured one second.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_TRUE(WaitFor(2, [&] { return JobOutcome(*api, "broken") == "Failed"; }));
  // The pod of the completed Job has the log the option gives.
  auto pods = api->Admin()->Pods("kube-system").List(util::Context::Background());
  ASSERT_TRUE(pods.ok());
  std::string pod;
  for (const auto& p : (*pods)["items"])
    if (p["metadata"]["labels"].value("job-name", "") == "init") pod = p["metadata"]["name"];
  ASSERT_FALSE(pod.empty());
  auto log = api->Admin()->DoRaw(util::Context::Background(), "GET",
                                 "/api/v1/namespaces/kube-system/pods/" + pod + "/log", "");
  ASSERT_TRUE(log.ok()) << log.error().message();
  EXPECT_EQ(*log, "done\n");
  // Back to Jobs that a test ends by hand.
  ASSERT_FALSE(api->SetOption("jobCompleteSeconds", nullptr));
  ASSERT_TRUE(api->Admin()->Jobs("kube-system").Create(util::Context::Background(), Job("manual")).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_EQ(JobOutcome(*api, "manual"), "running");
  ASSERT_FALSE(api->CompleteJob("kube-system", "manual"));
  EXPECT_EQ(JobOutcome(*api, "manual"), "Complete");
  // Restores the shared cluster's start option for the tests that run after this one.
  EXPECT_FALSE(api->SetOption("jobCompleteSeconds", 1));
}

// kubectl's human-readable output: one table per kind (blank line between them), each
// row a map from column header to cell. Headers are apart by three or more blanks, as
// kubectl's tab writer pads them; a header may hold one blank ("NOMINATED NODE").
using PrintedRow = std::map<std::string, std::string>;
struct PrintedTable {
  std::vector<std::string> headers;
  std::vector<PrintedRow> rows;
};
// Header words are matched by the regex, which takes single-blank runs such as "NOMINATED NODE" as
// one header but stops at two blanks. Each cell runs from its header's column to the next header's
// column, with trailing blanks trimmed. Example: header "NAME   STATUS" gives starts 0 and 7, and
// row "node1  Ready" gives NAME "node1" and STATUS "Ready". A blank line clears the starts, so the
// next line opens a new table.
std::vector<PrintedTable> PrintedTables(const std::string& out) {
  static const std::regex kHeader(R"([A-Z][A-Z-]*( [A-Z-]+)*)");
  std::vector<PrintedTable> tables;
  std::vector<size_t> starts;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) {
      starts.clear();
      continue;
    }
    if (starts.empty()) {
      tables.emplace_back();
      for (std::sregex_iterator it(line.begin(), line.end(), kHeader), end; it != end; ++it) {
        tables.back().headers.push_back(it->str());
        starts.push_back(static_cast<size_t>(it->position()));
      }
      continue;
    }
    PrintedRow row;
    for (size_t i = 0; i < starts.size(); ++i) {
      const size_t to = i + 1 < starts.size() ? starts[i + 1] : line.size();
      // A row shorter than a column's start gives an empty cell; an all-blank cell becomes ""
      // because find_last_not_of returns npos and npos + 1 is 0.
      std::string cell = starts[i] < line.size() ? line.substr(starts[i], to - starts[i]) : "";
      cell.erase(cell.find_last_not_of(' ') + 1);
      row[tables.back().headers[i]] = cell;
    }
    tables.back().rows.push_back(row);
  }
  return tables;
}

TEST(LabCluster, RealKubectlPrintsTheColumnsTheServerChose) {
  TESTLAB_REQUIRE(lab, 1);
  const Node& n = SharedCluster(*lab);
  ASSERT_FALSE(::testing::Test::HasFailure());
  TempFile admin(testlab::ReadLocalFile(n.HostPath("/etc/kubernetes/admin.conf")));
  const std::string kubectl = "/usr/bin/kubectl --request-timeout=10s --kubeconfig " + Quote(admin.path());
  std::string out;
  ASSERT_EQ(testlab::RunLocal(kubectl + " get nodes -o wide", &out), 0) << out;
  auto tables = PrintedTables(out);
  // A single kind prints a single table, so exactly one is expected.
  ASSERT_EQ(tables.size(), 1u) << out;
  EXPECT_EQ(tables[0].headers,
            (std::vector<std::string>{"NAME", "STATUS", "ROLES", "AGE", "VERSION", "INTERNAL-IP", "EXTERNAL-IP",
                                      "OS-IMAGE", "KERNEL-VERSION", "CONTAINER-RUNTIME"}))
      << out;
  ASSERT_EQ(tables[0].rows.size(), 1u) << out;
  PrintedRow node = tables[0].rows[0];
  EXPECT_EQ(node["NAME"], n.hostname);
  EXPECT_EQ(node["STATUS"], "Ready");
  EXPECT_EQ(node["ROLES"], "control-plane");
  EXPECT_EQ(node["VERSION"], "v1.32.0");
  EXPECT_EQ(node["INTERNAL-IP"], n.addr);
  EXPECT_EQ(node["EXTERNAL-IP"], "<none>");
  // AGE is a duration such as "5s" or "2m3s".
  EXPECT_TRUE(std::regex_match(node["AGE"], std::regex(R"(\d+[smhd][0-9smh]*)"))) << node["AGE"];
  // Without -o wide only the columns of priority 0.
  ASSERT_EQ(testlab::RunLocal(kubectl + " get nodes", &out), 0) << out;
  // Only the header line is checked, so the name of a node can't match by chance.
  EXPECT_EQ(out.substr(0, out.find('\n')).find("INTERNAL-IP"), std::string::npos) << out;
  EXPECT_NE(out.find(" Ready "), std::string::npos) << out;

  // Jobs in each state with their pods, across namespaces.
  auto api = Attach(n);
  ASSERT_TRUE(api);
  ASSERT_FALSE(api->SetOption("failJobs", nlohmann::json::array({"kube-system/broken", "kube-system/printed-failed"})));
  for (const char* name : {"printed-done", "printed-failed"})
    ASSERT_TRUE(api->Admin()->Jobs("kube-system").Create(util::Context::Background(), Job(name)).ok()) << name;
  ASSERT_TRUE(WaitFor(5, [&] {
    return JobOutcome(*api, "printed-done") == "Complete" && JobOutcome(*api, "printed-failed") == "Failed";
  }));
  // Automatic completion is turned off only while printed-running is created and printed, and
  // turned back on before rc is asserted, so a failed kubectl call doesn't leave the option off
  // for later tests.
  ASSERT_FALSE(api->SetOption("jobCompleteSeconds", nullptr));
  ASSERT_TRUE(api->Admin()->Jobs("kube-system").Create(util::Context::Background(), Job("printed-running")).ok());
  const int rc = testlab::RunLocal(kubectl + " get jobs,pods -A", &out);
  EXPECT_FALSE(api->SetOption("jobCompleteSeconds", 1));
  ASSERT_EQ(rc, 0) << out;
  // The Job table comes first and the Pod table second, in the order of the kinds in "jobs,pods".
  tables = PrintedTables(out);
  ASSERT_EQ(tables.size(), 2u) << out;
  std::map<std::string, PrintedRow> jobs, pods;
  for (const auto& row : tables[0].rows) jobs[row.at("NAME")] = row;
  // Pods are keyed by name without their last "-suffix": "pod/printed-done-x7k2q" is keyed as
  // "pod/printed-done". With several kinds, kubectl prefixes names with their kind, as in
  // "job.batch/".
  for (const auto& row : tables[1].rows) pods[row.at("NAME").substr(0, row.at("NAME").rfind('-'))] = row;
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> want = {
      // job, its status and completions, its pod's status
      {"printed-done", "Complete", "1/1", "Completed"},
      {"printed-failed", "Failed", "0/1", "Error"},
      {"printed-running", "Running", "0/1", "ContainerCreating"}};
  for (const auto& [name, status, completions, podStatus] : want) {
    ASSERT_TRUE(jobs.count("job.batch/" + name)) << name << "\n" << out;
    PrintedRow job = jobs["job.batch/" + name];
    EXPECT_EQ(job["NAMESPACE"], "kube-system") << name;
    EXPECT_EQ(job["STATUS"], status) << name;
    EXPECT_EQ(job["COMPLETIONS"], completions) << name;
    ASSERT_TRUE(pods.count("pod/" + name)) << name << "\n" << out;
    PrintedRow pod = pods["pod/" + name];
    EXPECT_EQ(pod["NAMESPACE"], "kube-system") << name;
    EXPECT_EQ(pod["READY"], "0/1") << name;
    EXPECT_EQ(pod["STATUS"], podStatus) << name;
    EXPECT_EQ(pod["RESTARTS"], "0") << name;
  }
  EXPECT_EQ(tables[0].headers,
            (std::vector<std::string>{"NAMESPACE", "NAME", "STATUS", "COMPLETIONS", "DURATION", "AGE"}))
      << out;
  // One object: the same columns.
  ASSERT_EQ(testlab::RunLocal(kubectl + " get job printed-done -n kube-system -o wide", &out), 0) << out;
  tables = PrintedTables(out);
  ASSERT_EQ(tables.size(), 1u) << out;
  ASSERT_EQ(tables[0].rows.size(), 1u) << out;
  // With -o wide, the Job row adds CONTAINERS and IMAGES taken from the Job built by Job().
  EXPECT_EQ(tables[0].rows[0]["IMAGES"], "i") << out;
  EXPECT_EQ(tables[0].rows[0]["CONTAINERS"], "c") << out;
}

TEST(LabCluster, ServicesBecomeReadyInDependencyOrder) {
  TESTLAB_REQUIRE(lab, 1);
  const Node& n = SharedCluster(*lab);
  ASSERT_FALSE(::testing::Test::HasFailure());
  auto api = Attach(n);
  ASSERT_TRUE(api);
  // Each service becomes ready 0.3 s after it may start; the names in holdServices never become
  // ready.
  ASSERT_FALSE(api->SetOption("serviceReadySeconds", 0.3));
  ASSERT_FALSE(api->SetOption("holdServices", nlohmann::json::array({"held"})));
  // c depends on b, b on a; "after-held" waits for a service held never ready.
  const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> services = {
      {"c", "auto", {"b"}}, {"b", "absent", {"a"}}, {"a", "auto", {}}, {"held", "auto", {}},
      {"after-held", "auto", {"held"}}};
  for (const auto& [name, mode, deps] : services) {
    nlohmann::json spec = {{"mode", mode}, {"chart", name}, {"namespace", "ns"}, {"reponame", "r"}};
    if (!deps.empty()) spec["dependency"] = deps;
    nlohmann::json osc = {{"apiVersion", "ops.ordan.example/v1beta1"},
                          {"kind", "OrdanServiceConfig"},
                          {"metadata", {{"name", name}}},
                          {"spec", spec}};
    ASSERT_TRUE(api->Admin()->OrdanServiceConfigs().Create(util::Context::Background(), osc).ok()) << name;
  }
  std::vector<std::string> order;
  std::map<std::string, std::string> modes;
  // Records each name once, in the order it is first seen ready, together with its
  // status.currentmode, until three are ready or five seconds pass.
  ASSERT_TRUE(WaitFor(5, [&] {
    auto list = api->Admin()->OrdanServiceConfigs().List(util::Context::Background());
    if (!list.ok()) return false;
    for (const auto& o : (*list)["items"]) {
      const std::string name = o["metadata"]["name"];
      if (o.contains("status") && o["status"].value("ready", false) &&
          std::find(order.begin(), order.end(), name) == order.end()) {
        order.push_back(name);
        modes[name] = o["status"].value("currentmode", "");
      }
    }
    return order.size() >= 3;
  }));
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(modes["b"], "absent");
  EXPECT_EQ(modes["c"], "auto");
  // The held service and the one after it stay not ready.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  for (const char* name : {"held", "after-held"}) {
    auto o = api->Admin()->OrdanServiceConfigs().Get(util::Context::Background(), name);
    ASSERT_TRUE(o.ok());
    EXPECT_FALSE(o->contains("status") && (*o)["status"].value("ready", false)) << name;
  }
}

TEST(LabCluster, TokensAndJoinsAreCheckedAsKubeadmChecksThem) {
  TESTLAB_REQUIRE(lab, 3);
  const Node& boot = lab->node(0);
  const Node& worker = lab->node(1);
  const Node& master = lab->node(2);
  // Each of the three nodes starts without a cluster; resetting the first one also drops the
  // shared cluster.
  for (const Node* n : {&boot, &worker, &master}) Fresh(*lab, *n);
  Init(*lab, boot, boot.addr + ":6443");
  auto api = Attach(boot);
  ASSERT_TRUE(api);

  std::string token, other, err;
  ASSERT_EQ(Ssh(*lab, boot, "sudo kubeadm token create", &token, Keep::kStdout), 0);
  ASSERT_EQ(Ssh(*lab, boot, "sudo kubeadm token create", &other, Keep::kStdout), 0);
  // A token is six and sixteen lowercase letters or digits joined by a dot, plus kubeadm's
  // newline; pop_back removes the newline before the token goes into a config.
  const std::regex form("[a-z0-9]{6}\\.[a-z0-9]{16}\n");
  EXPECT_TRUE(std::regex_match(token, form)) << token;
  EXPECT_TRUE(std::regex_match(other, form)) << other;
  EXPECT_NE(token, other);
  token.pop_back();
  // Without init there is no cluster to store a token in.
  EXPECT_EQ(Ssh(*lab, worker, "sudo kubeadm token create", &err, Keep::kStderr), 1);
  EXPECT_NE(err.find("admin.conf"), std::string::npos) << err;

  const std::string endpoint = boot.addr + ":6443";
  const std::string hash = CaKeyHash(testlab::ReadLocalFile(boot.HostPath("/etc/kubernetes/pki/ca.crt")));
  const std::string before = "{" + boot.hostname + "}";
  struct Case {
    const char* what;
    const Node* node;
    std::string token, endpoint, hash;
    bool controlPlane;
    std::string message;
  };
  // Each case must fail with status 1 and the given message, register no Node and write no
  // kubelet.conf. The wrong hash is 64 zeros, and kubeadm's message lists the real hash. The last
  // case leaves the master's join config in place, and the joins below reuse it.
  const std::vector<Case> failing = {
      {"unknown token", &worker, "abcdef.0123456789abcdef", endpoint, hash, false,
       "could not find a JWS signature in the cluster-info ConfigMap for token ID \"abcdef\""},
      {"wrong hash", &worker, token, endpoint, "sha256:" + std::string(64, '0'), false,
       "none of the public keys \"" + hash + "\" are pinned"},
      {"no API server there", &worker, token, std::string(Lab::kUnusedAddr) + ":6443", hash, false,
       "couldn't validate the identity of the API Server"},
      {"control plane without the certificates", &master, token, endpoint, hash, true,
       "couldn't load the file /etc/kubernetes/pki/ca.crt"},
  };
  for (const auto& c : failing) {
    WriteNodeFile(*c.node, "/root/kubeadmconfig.yaml", JoinConfig(*c.node, c.token, c.endpoint, c.hash, c.controlPlane));
    EXPECT_EQ(Ssh(*lab, *c.node, "sudo kubeadm join --config /root/kubeadmconfig.yaml", &err, Keep::kStderr), 1)
        << c.what;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(NodeNames(*api), std::set<std::string>{boot.hostname}) << c.what;
    EXPECT_FALSE(fs::exists(c.node->HostPath("/etc/kubernetes/kubelet.conf"))) << c.what;
  }
  // Certificates in place, but one of them not the bootstrap node's.
  for (const char* f : kSharedCerts) {
    const std::string p = std::string("/etc/kubernetes/pki/") + f;
    WriteNodeFile(master, p, testlab::ReadLocalFile(boot.HostPath(p)));
  }
  WriteNodeFile(master, "/etc/kubernetes/pki/sa.key", "another key\n");
  EXPECT_EQ(Ssh(*lab, master, "sudo kubeadm join --config /root/kubeadmconfig.yaml", &err, Keep::kStderr), 1);
  EXPECT_NE(err.find("the file /etc/kubernetes/pki/sa.key is not the cluster's"), std::string::npos) << err;
  EXPECT_EQ(NodeNames(*api), std::set<std::string>{boot.hostname});

  // Right joins register their Nodes; only the control-plane one carries the role.
  WriteNodeFile(master, "/etc/kubernetes/pki/sa.key", testlab::ReadLocalFile(boot.HostPath("/etc/kubernetes/pki/sa.key")));
  WriteNodeFile(worker, "/root/kubeadmconfig.yaml", JoinConfig(worker, token, endpoint, hash, false));
  std::string out;
  ASSERT_EQ(Ssh(*lab, worker, "sudo kubeadm join --config /root/kubeadmconfig.yaml", &out), 0) << out;
  EXPECT_EQ(out.find("error"), std::string::npos) << out;
  ASSERT_EQ(Ssh(*lab, master, "sudo kubeadm join --config /root/kubeadmconfig.yaml", &out), 0) << out;
  EXPECT_EQ(out.find("error"), std::string::npos) << out;
  EXPECT_EQ(NodeNames(*api), (std::set<std::string>{boot.hostname, worker.hostname, master.hostname}));
  auto w = api->Admin()->Nodes().Get(util::Context::Background(), worker.hostname);
  auto m = api->Admin()->Nodes().Get(util::Context::Background(), master.hostname);
  ASSERT_TRUE(w.ok() && m.ok());
  EXPECT_FALSE((*w)["metadata"]["labels"].contains("node-role.kubernetes.io/control-plane"));
  EXPECT_FALSE((*w)["spec"].contains("taints"));
  EXPECT_TRUE((*m)["metadata"]["labels"].contains("node-role.kubernetes.io/control-plane"));
  EXPECT_EQ((*m)["spec"]["taints"][0]["key"], "node-role.kubernetes.io/control-plane");
  EXPECT_EQ((*w)["status"]["addresses"][0]["address"], worker.addr);
  // A joined control-plane node may issue tokens too; they are the cluster's.
  std::string third;
  ASSERT_EQ(Ssh(*lab, master, "sudo kubeadm token create", &third, Keep::kStdout), 0);
  ASSERT_TRUE(std::regex_match(third, form)) << third;
  third.pop_back();
  // The bootstrap token's Secret is named after the token ID, its first six characters.
  auto secret = api->Admin()->Secrets("kube-system").Get(util::Context::Background(),
                                                         "bootstrap-token-" + third.substr(0, 6));
  EXPECT_TRUE(secret.ok()) << third;
  // A node joins once.
  EXPECT_EQ(Ssh(*lab, worker, "sudo kubeadm join --config /root/kubeadmconfig.yaml", &err, Keep::kStderr), 1);
  EXPECT_NE(err.find("/etc/kubernetes/kubelet.conf already exists"), std::string::npos) << err;
}

TEST(LabCluster, NodeAgentReportsEachNodesOwnFactsThatPassTheChecks) {
  TESTLAB_REQUIRE(lab, 2);
  std::set<std::string> ids;
  for (size_t i = 0; i < 2; ++i) {
    const Node& n = lab->node(i);
    Fresh(*lab, n);
    (void)n.Exec("echo 2.5.2 > /var/lib/ordlab/ordd.installed");
    auto exec = std::make_shared<hostremote::RemoteLinuxHost>(n.addr, Lab::kSudoUser, lab->Ed25519Key(), "",
                                                              lab->KnownHostsFile());
    // The first node is examined as a master and the second as a worker; each GetNodeInfo returns
    // a false error on success.
    const auto type = i == 0 ? nodeconfig::NodeTypeMaster : nodeconfig::NodeTypeWorker;
    nodeconfig::ClusterNode node(type, nodeconfig::NodeStateNotInCluster, exec);
    ASSERT_FALSE(node.GetNodeInfo(util::Context::Background()));
    EXPECT_EQ(node.Hostname, n.hostname);
    EXPECT_EQ(node.IPv4.IP(), n.addr);
    EXPECT_EQ(node.IPv4.MaskString(), "255.255.255.0");
    EXPECT_EQ(node.MachineID.size(), 32u);
    ids.insert(node.MachineID);
    EXPECT_FALSE(node.Check(true)) << node.Check(true).message();
  }
  // Two distinct 32-character machine IDs show that each node reports its own, not a shared one.
  EXPECT_EQ(ids.size(), 2u);
  // A cluster member reports its Kubernetes configuration and busy ports, which the checks refuse.
  const Node& n = lab->node(0);
  // After init on the first node, the master checks must fail; the expected texts are the agent's
  // Russian messages for port 6443 being in use and for the failed check of Kubernetes services.
  Init(*lab, n, n.addr + ":6443");
  auto exec = std::make_shared<hostremote::RemoteLinuxHost>(n.addr, Lab::kSudoUser, lab->Ed25519Key(), "",
                                                            lab->KnownHostsFile());
  nodeconfig::ClusterNode node(nodeconfig::NodeTypeMaster, nodeconfig::NodeStateNotInCluster, exec);
  ASSERT_FALSE(node.GetNodeInfo(util::Context::Background()));
  util::Error err = node.Check(true);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("порт 6443 уже используется"), std::string::npos) << err.message();
  EXPECT_NE(err.message().find("ошибка проверки сервисов Kubernetes"), std::string::npos) << err.message();
}

// "ordd setup" applies only what the agent takes: root's own file of mode 0600 holding
// one NodeConfigItem named OrdanInit (type header optional); anything else is refused
// with an "Error" line and status 1.
TEST(LabCluster, NodeAgentSetupTakesOnlyRootsOwnOrdanInitDocument) {
  TESTLAB_REQUIRE(lab, 1);
  const Node& n = lab->node(0);
  (void)n.Exec("echo 2.5.2 > /var/lib/ordlab/ordd.installed");
  // The accepted document has only metadata, spec and status, with no apiVersion or kind, as the
  // case name says the installer writes it.
  const std::string good = R"({"metadata":{"name":"OrdanInit","creationTimestamp":"2026-01-02T03:04:05Z"},)"
                           R"("spec":{"nodeconfigselector":null},"status":{}})";
  struct Case {
    std::string name, document, prepare, error;  // error "": accepted
  };
  const Case cases[] = {
      {"as the installer writes it", good, "", ""},
      {"with the type header",
       R"({"apiVersion":"node.ordan.example/v1beta2","kind":"NodeConfigItem","metadata":{"name":"OrdanInit"},)"
       R"("spec":{},"status":{}})",
       "", ""},
      {"missing", "", "rm -f /etc/ordd/nci.json", "Error: open /etc/ordd/nci.json: no such file or directory"},
      {"readable by all", good, "chmod 0644 /etc/ordd/nci.json", "owner root, mode 0644; want owner root, mode 0600"},
      {"owned by the user", good, "chown ordadmin /etc/ordd/nci.json",
       "owner ordadmin, mode 0600; want owner root, mode 0600"},
      {"not JSON", R"({"metadata":{"name":"OrdanInit"},"spec":)", "", "invalid NodeConfigItem document"},
      {"no spec", R"({"metadata":{"name":"OrdanInit"}})", "", "metadata and spec must be objects"},
      {"another name", R"({"metadata":{"name":"Other"},"spec":{}})", "", "NodeConfigItem 'Other', want \"OrdanInit\""},
      {"another kind", R"({"kind":"NodeConfig","metadata":{"name":"OrdanInit"},"spec":{}})", "",
       "kind 'NodeConfig', want 'NodeConfigItem'"},
      {"another group", R"({"apiVersion":"node.ordan.example/v1","metadata":{"name":"OrdanInit"},"spec":{}})", "",
       "apiVersion 'node.ordan.example/v1', want 'node.ordan.example/v1beta2'"},
  };
  for (const auto& c : cases) {
    std::string out;
    // Each case starts from a new file: umask 077 makes it mode 0600 and owned by the user Exec
    // runs as, which the accepted cases require to be root. printf %s writes the document with no
    // trailing newline, and prepare then changes the file when a case needs it.
    ASSERT_EQ(n.Exec("rm -f /etc/ordd/nci.json && umask 077 && printf %s " + Quote(c.document) + " > /etc/ordd/nci.json" +
                         (c.prepare.empty() ? "" : " && " + c.prepare),
                     &out),
              0)
        << c.name << ": " << out;
    // Only stderr is kept. Accepted: status 0 and nothing on stderr. Refused: status 1, output
    // starting with "Error: " (rfind at 0 tests the prefix) and holding the case's text.
    const int rc = n.Exec("ordd setup 2>&1 >/dev/null", &out);
    if (c.error.empty()) {
      EXPECT_EQ(rc, 0) << c.name << ": " << out;
      EXPECT_EQ(out, "") << c.name;
    } else {
      EXPECT_EQ(rc, 1) << c.name << ": " << out;
      EXPECT_EQ(out.rfind("Error: ", 0), 0u) << c.name << ": " << out;
      EXPECT_NE(out.find(c.error), std::string::npos) << c.name << ": " << out;
    }
  }
  (void)n.Exec("rm -f /etc/ordd/nci.json");
}

// kubeadm's command lines only: a flag a command lacks, a missing value and an unattended
// reset without -f fail as kubeadm fails, also where a test scripted the answer, and
// change nothing. reset -f then removes what kubeadm removes and no more, ends the node's
// API server with its objects, and a new init serves an empty cluster under a new CA.
TEST(LabCluster, KubeadmTakesItsOwnFlagsAndResetEndsTheCluster) {
  TESTLAB_REQUIRE(lab, 1);
  const Node& n = lab->node(0);
  Fresh(*lab, n);
  Init(*lab, n, n.addr + ":6443");
  const std::string bind =
      "kubectl create clusterrolebinding rb-cluster-admin-ordan --clusterrole=cluster-admin --user=ordan "
      "--kubeconfig=/etc/kubernetes/admin.conf";
  std::string out;
  // A binding made before reset; creating it again after the new init shows the old objects are
  // gone.
  ASSERT_EQ(n.Exec(bind, &out), 0) << out;
  // atoi gives 0 for an unreadable pid file, which the ASSERT_GT catches.
  const pid_t pid = std::atoi(testlab::ReadLocalFile(n.HostPath("/var/lib/ordlab/cluster/apiserver.pid")).c_str());
  ASSERT_GT(pid, 0);
  // The old admin credentials are kept on the host to show, after reset and a new init, that the
  // new CA rejects them.
  TempFile oldAdmin(testlab::ReadLocalFile(n.HostPath("/etc/kubernetes/admin.conf")));

  const std::string cfg = " --config /root/kubeadmconfig.yaml";
  const std::string stack = "\nTo see the stack trace of this error execute with --v=5 or higher\n";
  // Each command must exit with 1 and print exactly this on stderr; flag errors end with kubeadm's
  // stack-trace hint, while the unanswered prompt and the unknown subcommand do not.
  const std::pair<std::string, std::string> refused[] = {
      {"kubeadm reset </dev/null", "won't proceed; the user didn't answer (Y|n) in order to continue\n"},
      {"kubeadm reset --force=maybe",
       "invalid argument \"maybe\" for \"--force\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax" + stack},
      {"kubeadm reset -f --all", "unknown flag: --all" + stack},
      {"kubeadm reset -x", "unknown shorthand flag: 'x' in -x" + stack},
      {"kubeadm reset -f now", "unknown command \"now\" for \"kubeadm reset\"\n"},
      {"kubeadm init" + cfg + " --control-plane", "unknown flag: --control-plane" + stack},
      {"kubeadm join" + cfg + " --upload-certs", "unknown flag: --upload-certs" + stack},
      {"kubeadm config images pull --config", "flag needs an argument: --config" + stack},
      {"kubeadm token create --token abcdef.0123456789abcdef", "unknown flag: --token" + stack},
      {"kubeadm kubeconfig user --client-name=ordan" + cfg + " --groups x", "unknown flag: --groups" + stack},
  };
  for (const auto& [command, err] : refused) {
    EXPECT_EQ(n.Exec(command + " 2>&1 >/dev/null", &out), 1) << command;
    EXPECT_EQ(out, err) << command;
  }
  // Every refused command left the cluster untouched: admin.conf is still there and the API server
  // still runs.
  ASSERT_TRUE(fs::exists(n.HostPath("/etc/kubernetes/admin.conf")));
  EXPECT_TRUE(Alive(pid));
  // A scripted exit status of 0 for reset must not let an unknown flag through; the file is
  // removed afterwards so the real reset below is not scripted.
  WriteNodeFile(n, "/var/lib/ordlab/standin/kubeadm.reset.rc", "0\n");
  EXPECT_EQ(n.Exec("kubeadm reset -f --all 2>&1 >/dev/null", &out), 1);
  EXPECT_EQ(out, "unknown flag: --all" + stack);
  fs::remove(n.HostPath("/var/lib/ordlab/standin/kubeadm.reset.rc"));

  // What the node agent and the workloads put beside kubeadm's files.
  const std::vector<std::string> kept = {"/etc/kubernetes/secrets_encryption.yaml",
                                         "/etc/kubernetes/audit_policy.yaml", "/var/csi/rawfile/pvc-1/disk.img"};
  for (const auto& p : kept) WriteNodeFile(n, p, "kept\n");
  // Content under /var/lib/kubelet and /var/lib/etcd must be emptied while the directories stay,
  // as the is_empty checks below need.
  WriteNodeFile(n, "/var/lib/kubelet/pods/uid-1/volumes", "x\n");
  WriteNodeFile(n, "/var/lib/etcd/member/snap/db", "x\n");

  ASSERT_EQ(n.Exec("kubeadm reset -f", &out), 0) << out;
  EXPECT_EQ(out.find("error"), std::string::npos) << out;
  // The API server ends after reset returns, so its exit is polled for up to three seconds.
  EXPECT_TRUE(WaitFor(3, [&] { return !Alive(pid); })) << "the API server outlived the reset";
  for (const char* gone : {"/etc/kubernetes/admin.conf", "/etc/kubernetes/kubelet.conf", "/etc/kubernetes/pki/ca.crt",
                           "/etc/kubernetes/manifests/etcd.yaml", "/var/lib/ordlab/cluster",
                           "/var/lib/ordlab/kubectl"})
    EXPECT_FALSE(fs::exists(n.HostPath(gone))) << gone;
  EXPECT_TRUE(fs::is_empty(n.HostPath("/var/lib/kubelet")));
  EXPECT_TRUE(fs::is_empty(n.HostPath("/var/lib/etcd")));
  for (const auto& p : kept) EXPECT_EQ(testlab::ReadLocalFile(n.HostPath(p)), "kept\n") << p;

  // A new cluster: the binding's name is free again, and the old credentials fail
  // because the new server's CA is another one.
  Init(*lab, n, n.addr + ":6443");
  EXPECT_EQ(n.Exec(bind, &out), 0) << out;
  EXPECT_NE(testlab::RunLocal("/usr/bin/kubectl --request-timeout=10s --kubeconfig " + Quote(oldAdmin.path()) +
                                  " get nodes -o name",
                              &out),
            0);
  EXPECT_NE(out.find("certificate signed by unknown authority"), std::string::npos) << out;
  // Removes what this test added and resets the node, so later tests start from a fresh node.
  for (const auto& p : kept) fs::remove(n.HostPath(p));
  (void)n.Exec("rm -rf /var/csi/rawfile");
  Fresh(*lab, n);
}

TEST(LabCluster, HighlyAvailableEndpointResetAndLabDown) {
  // Starts its own one-node lab, since the test ends by destroying it with lab.reset().
  if (!Lab::Unavailable().empty()) TESTLAB_SKIP(Lab::Unavailable());
  std::string error;
  auto lab = Lab::Start(1, &error);
  ASSERT_TRUE(lab) << error;
  const Node& n = lab->node(0);
  // The control-plane endpoint is an address other than the node's; init must add it to eth0, and
  // reset must remove it.
  const std::string vip = "10.213.7.250";
  Init(*lab, n, vip + ":6443");
  std::string out;
  EXPECT_EQ(n.Exec("ip -4 -o addr show dev eth0", &out), 0);
  EXPECT_NE(out.find(" " + vip + "/"), std::string::npos) << out;
  // Reached at the VIP (the kubeconfigs' server) and at the node's own address.
  TempFile admin(testlab::ReadLocalFile(n.HostPath("/etc/kubernetes/admin.conf")));
  // The same kubeconfig must work at the VIP and at the node's address, so the server certificate
  // has to be valid for both.
  for (const std::string& server : {"https://" + vip + ":6443", "https://" + n.addr + ":6443"}) {
    EXPECT_EQ(testlab::RunLocal("kubectl --request-timeout=10s --kubeconfig " + Quote(admin.path()) +
                                    " --server " + server + " get nodes -o name",
                                &out),
              0)
        << server << ": " << out;
    EXPECT_EQ(out, "node/" + n.hostname + "\n") << server;
  }
  const std::string pidText = testlab::ReadLocalFile(n.HostPath("/var/lib/ordlab/cluster/apiserver.pid"));
  const pid_t pid = std::atoi(pidText.c_str());
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(Alive(pid));

  // reset stops the server and removes what init made; a new init then works.
  ASSERT_EQ(Ssh(*lab, n, "sudo kubeadm reset -f", &out), 0) << out;
  EXPECT_TRUE(WaitFor(3, [&] { return !Alive(pid); }));
  EXPECT_FALSE(fs::exists(n.HostPath("/etc/kubernetes/admin.conf")));
  EXPECT_FALSE(fs::exists(n.HostPath("/etc/kubernetes/pki/ca.crt")));
  EXPECT_EQ(n.Exec("ip -4 -o addr show dev eth0", &out), 0);
  EXPECT_EQ(out.find(" " + vip + "/"), std::string::npos) << out;
  Init(*lab, n, n.addr + ":6443");
  const pid_t second = std::atoi(testlab::ReadLocalFile(n.HostPath("/var/lib/ordlab/cluster/apiserver.pid")).c_str());
  ASSERT_GT(second, 0);
  EXPECT_TRUE(Alive(second));

  // Lab down ends the node's API server with the node.
  const std::string netns = n.netns;
  lab.reset();
  EXPECT_TRUE(WaitFor(3, [&] { return !Alive(second); }));
  // grep -qw exits non-zero once the node's namespace no longer exists.
  EXPECT_NE(testlab::RunLocal("ip netns list | grep -qw " + Quote(netns)), 0);
}

}  // namespace
