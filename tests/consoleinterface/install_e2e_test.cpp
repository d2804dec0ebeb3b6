// `ordctl install cluster` and `ordctl install management` as an administrator runs
// them: the built program as a separate process against lab nodes whose kubeadm
// brings a cluster up for real, a registry on loopback, a home directory of its own.
// Each test is one lab; its runs go one after the other on the same nodes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "clusterconfig/cluster.h"
#include "lab/e2e.h"
#include "lab/e2e_checks.h"
#include "nodeconfig/ordd_package.h"
#include "util/base64.h"
#include "util/build_settings.h"
#include "util/format.h"
#include "util/text.h"
#include "validator/validator.h"

namespace {

namespace fs = std::filesystem;
using teste2e::Describe;
using teste2e::Env;
using teste2e::InOrder;
using teste2e::RunResult;
using testlab::Node;

// Ingress VIPs of the single-node runs: values only (kube-vip's ConfigMap), never bound
// to an interface, so they need no lock.
constexpr const char* kSingleIngressVIP = "10.213.7.237";
constexpr const char* kMgmtIngressVIP = "10.213.7.238";
// API VIP (bound on the first master by the lab's kubeadm) and ingress VIP of the
// highly available run, under the lock lab_vip.
constexpr const char* kApiVIP = "10.213.7.235";
constexpr const char* kHaIngressVIP = "10.213.7.236";

std::string ReleaseVersion() {
  return std::string(settings::kOrdctlBuildType) == "release" ? settings::kOrdctlVersion : "";
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::set<std::string> Files(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

// The programs a node saw run (stand-ins' records), "program first-argument".
std::vector<std::string> Programs(const Node& n) {
  std::vector<std::string> out;
  for (const auto& c : n.Calls()) out.push_back(c.program + (c.args.empty() ? "" : " " + c.args[0]));
  return out;
}

int Count(const std::vector<std::string>& items, const std::string& prefix) {
  int n = 0;
  for (const auto& i : items) n += i.rfind(prefix, 0) == 0;
  return n;
}

void Script(const Node& n, const std::string& name, const std::string& content) {
  std::string out;
  ASSERT_EQ(n.Exec("printf %s " + util::ShellQuote(content) + " > /var/lib/ordlab/standin/" + name, &out), 0) << out;
}

std::string Kubectl(const Env& env, const std::string& kubeconfig, const std::string& args) {
  std::string out;
  EXPECT_EQ(env.Kubectl(kubeconfig, args, &out), 0) << "kubectl " << args << "\n" << out;
  return out;
}

std::string ReadFile(const std::string& path) { return testlab::ReadLocalFile(path); }

// The fixture serves what the installer reads: the release list the validator
// accepts (an empty release version too), and the agent package at the address the
// installer computes; a registry without the release is refused. The runner gives the
// program HOME and nothing of this process's environment, and ends it at its limit.
TEST(InstallE2EFixture, RegistryAndRunner) {
  char tmpl[] = "/tmp/ordctl-e2e-fixture-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  const std::string dir = tmpl;
  std::string err;
  auto reg = teste2e::ServeRegistry(dir + "/ok", Env::SupportedVersions(), &err);
  ASSERT_TRUE(reg) << err;
  EXPECT_FALSE(validator::ValidateRegistryVersion(settings::kOrdctlVersion, reg->HostPort()).failed());
  EXPECT_FALSE(validator::ValidateRegistryVersion("", reg->HostPort()).failed());
  for (const char* os : {"ubuntu", "rocky"})
    for (const std::string& version : {std::string(settings::kOrdctlVersion), std::string(nodeconfig::OrddLatestVersion)}) {
      auto src = nodeconfig::OrddPackageFor(os, version, reg->HostPort());
      ASSERT_TRUE(src.ok()) << src.error().message();
      auto bytes = nodeconfig::getOrddPackage(src->address);
      ASSERT_TRUE(bytes.ok()) << os << " " << version << ": " << bytes.error().message();
      EXPECT_NE(bytes->find("ordand " + version), std::string::npos) << *bytes;
    }
  auto old = teste2e::ServeRegistry(dir + "/old", {"2.4.0"}, &err);
  ASSERT_TRUE(old) << err;
  util::Error refused = validator::ValidateRegistryVersion(settings::kOrdctlVersion, old->HostPort());
  EXPECT_EQ(refused.message(), util::Sprintf("версия %s не поддерживается", settings::kOrdctlVersion));

  RunResult env = teste2e::RunProgram("/usr/bin/env", {}, dir + "/home", "/", std::chrono::seconds(10));
  EXPECT_EQ(env.status, 0) << Describe(env);
  std::vector<std::string> vars;
  for (const auto& l : env.outLines) vars.push_back(l.text.substr(0, l.text.find('=')));
  EXPECT_EQ(vars, (std::vector<std::string>{"HOME", "PATH"})) << env.out;
  EXPECT_NE(env.out.find("HOME=" + dir + "/home\n"), std::string::npos) << env.out;

  RunResult slow = teste2e::RunProgram("/bin/sh", {"-c", "echo started; sleep 30 & sleep 30"}, dir, dir,
                                       std::chrono::seconds(1));
  EXPECT_TRUE(slow.timedOut);
  EXPECT_EQ(slow.status, -1);
  EXPECT_LT(slow.wallSeconds, 5);
  EXPECT_EQ(slow.out, "started\n");

  RunResult version = teste2e::RunProgram(Env::DefaultProgram(), {"version"}, dir, dir, std::chrono::seconds(20));
  EXPECT_EQ(version.status, 0) << Describe(version);
  EXPECT_NE(version.out.find(settings::kOrdctlVersion), std::string::npos) << version.out;
  EXPECT_GT(version.cpuSeconds, 0);
  EXPECT_GT(version.maxRssKiB, 0);
  reg.reset();
  old.reset();
  fs::remove_all(dir);
}

// One master with the default layout (both VIPs served inside the cluster):
// a registry without the release, a dry run with --quiet, a failing kubeadm init, then
// a new run that starts again from the first step and succeeds.
TEST(InstallE2E, SingleNode) {
  REQUIRE_ENV(env, 1);
  const Node& n = env->lab().node(0);
  const std::string workdir = env->Path("single");
  const std::string rootKnownHosts = ReadFile("/root/.ssh/known_hosts");
  const std::vector<std::string> options = {"--cluster-name", "e2e", "--ha-type", "single",
                                            "--ingress-vip", kSingleIngressVIP, "--workdir", workdir};
  const std::vector<std::string> masters = {n.addr};

  // The registry does not list the release: refused while the options are read,
  // before any node is contacted or the work directory is made.
  {
    std::string err;
    auto old = env->ServeRegistry({"2.4.0"}, &err);
    ASSERT_TRUE(old) << err;
    auto args = env->InstallArgs("cluster", masters, {}, options);
    args.insert(args.end(), {"--registry", old->HostPort()});
    RunResult r = env->Run(args);
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.err, util::Sprintf("Error: ошибка инсталляции кластера некорректные параметры: ошибка проверки "
                                   "параметра registry: %s не поддерживает версию %s\n",
                                   old->HostPort(), ReleaseVersion()))
        << Describe(r);
    EXPECT_EQ(old->Requests(), std::vector<std::string>{"GET /versions.json"});
    EXPECT_TRUE(n.Calls().empty()) << util::Join(Programs(n), "\n");
    EXPECT_FALSE(fs::exists(workdir));
  }

  // Dry run, quiet: nothing printed, exit 0; the node got the agent and was checked,
  // nothing else: no configuration handed to the agent, no kubeadm, no cluster.
  {
    auto args = env->InstallArgs("cluster", masters, {}, options);
    args.insert(args.end(), {"--dry-run", "--quiet"});
    RunResult r = env->Run(args);
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const auto calls = Programs(n);
    for (const auto& c : calls)
      EXPECT_TRUE(c == "ordd version" || c == "ordd node" || c == "systemctl stop" || c == "curl --insecure" ||
                  c == "apt-get -y")
          << "a dry run ran: " << c;
    EXPECT_EQ(Count(calls, "apt-get"), 2) << util::Join(calls, "\n");  // update, install
    EXPECT_FALSE(fs::exists(n.HostPath("/etc/ordd/nci.json")));
    EXPECT_FALSE(fs::exists(n.HostPath("/etc/kubernetes/admin.conf")));
    EXPECT_FALSE(fs::exists(workdir + "/clusteradmin.conf"));
    n.ClearCalls();
  }

  // kubeadm init fails: status 1, the wrapped chain on standard error, the messages up
  // to the failed init, and a work directory with the cluster file that later commands read.
  {
    Script(n, "kubeadm.init.err", "error execution phase preflight: [preflight] Some fatal errors occurred\n");
    Script(n, "kubeadm.init.rc", "1");
    RunResult r = env->Run(env->InstallArgs("cluster", masters, {}, options));
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.err.rfind("Error: ошибка инсталляции кластера ошибка установки: ошибка инициализации кластера: ", 0),
              0u)
        << Describe(r);
    EXPECT_NE(r.err.find("Some fatal errors occurred"), std::string::npos) << r.err;
    EXPECT_TRUE(InOrder(r.out, {"Настройка узлов", "Инициализация первого узла кластера " + n.hostname + " ошибка"}))
        << r.out;
    EXPECT_EQ(r.out.find("Добавление узлов в кластер"), std::string::npos) << r.out;
    EXPECT_EQ(Files(workdir), (std::set<std::string>{"clusterconfig.yaml", "config.yml"}));
    auto saved = clusterconfig::ClusterConfigFromFile(workdir);
    ASSERT_TRUE(saved.ok()) << saved.error().message();
    EXPECT_EQ(saved->ServicesConfig.ClusterName, "e2e");
    EXPECT_EQ(saved->ServicesConfig.SystemRegistry, env->registry());
    EXPECT_EQ(saved->ServicesConfig.IngressVIP, kSingleIngressVIP);
    std::string out;
    ASSERT_EQ(n.Exec("rm -f /var/lib/ordlab/standin/kubeadm.init.*", &out), 0) << out;
    n.ClearCalls();
  }

  // The new run starts from the first step (registry check, agent, checks) and succeeds.
  const size_t registryBefore = env->registryRequests().size();
  RunResult r = env->Run(env->InstallArgs("cluster", masters, {}, options));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.err, "");
  const std::string kubeconfig = workdir + "/clusteradmin.conf";
  EXPECT_TRUE(InOrder(r.out, {
                                 "Выполняется установка модуля управления конфигурацией узлов\n",
                                 "Имя кластера: e2e\nАдрес Kubernetes API: " + n.addr,
                                 "Ingress VIP: " + std::string(kSingleIngressVIP) + "\n",
                                 "Конфигурация Controlplane: Отдельный узел\n",
                                 "Расширенные параметры информационной безопасности: выкл.\n",
                                 "Используемый репозиторий: " + env->registry() + "\n",
                                 "Настройка узлов\n",
                                 util::Sprintf("%-30s%-10s", n.hostname, "успешно"),
                                 "Инициализация первого узла кластера " + n.hostname + " успешно\n",
                                 "Добавление узлов в кластер\n",
                                 "Установка CNI...\nМожет занять несколько минут.\n",
                                 "\nCNI успешно установлен\n",
                                 "Установка системных компонентов (base) кластера...\nМожет занять несколько минут.\n",
                                 "Статус установки системных сервисов:\n",
                                 "развернут",
                                 "\nКластер успешно развернут\nДля подключения используйте ключ " + kubeconfig + "\n",
                             }))
      << r.out;
  for (const char* absent : {"Не все сервисы успешно развернуты", "HAProxy", "Осуществляю подпись сертификатов",
                             "Веб интерфейс Ордана"})
    EXPECT_EQ(r.out.find(absent), std::string::npos) << absent << "\n" << r.out;
  // The registry is checked again; the agent the dry run installed is kept (its version
  // read by its installation step and by the host checks), then the node's configuration,
  // the kubelet, kubeadm and the administrator's user.
  const auto requests = env->registryRequests();
  ASSERT_GE(requests.size(), registryBefore);
  EXPECT_EQ(std::vector<std::string>(requests.begin() + registryBefore, requests.end()),
            std::vector<std::string>{"GET /versions.json"});
  EXPECT_EQ(Programs(n), (std::vector<std::string>{"ordd version", "ordd version", "ordd node", "ordd setup",
                                                   "ordd node", "systemctl daemon-reload", "systemctl enable",
                                                   "systemctl restart", "kubeadm config", "kubeadm init",
                                                   "kubeadm kubeconfig", "kubectl create"}));

  // The work directory: both VIPs inside the cluster, so no balancer file; the failed
  // run's files kept in the subdirectory the run named.
  const std::string moved = "Файлы прежнего запуска перенесены в " + workdir + "/";
  const size_t movedAt = r.out.find(moved);
  ASSERT_NE(movedAt, std::string::npos) << r.out;
  const size_t asideAt = movedAt + moved.size();
  const std::string aside = r.out.substr(asideAt, r.out.find('\n', asideAt) - asideAt);
  EXPECT_EQ(Files(workdir), (std::set<std::string>{"clusterconfig.yaml", "clusteradmin.conf", "config.yml", aside}));
  EXPECT_EQ(Files(workdir + "/" + aside), (std::set<std::string>{"clusterconfig.yaml", "config.yml"}));
  EXPECT_EQ(ModeOf(workdir), 0744u);
  EXPECT_EQ(ModeOf(workdir + "/config.yml"), 0644u);
  EXPECT_EQ(ModeOf(workdir + "/clusterconfig.yaml"), 0744u);
  EXPECT_EQ(ModeOf(kubeconfig), 0600u);

  // The real kubectl with the administrator's kubeconfig.
  EXPECT_EQ(Kubectl(*env, kubeconfig, "get nodes -o name"), "node/" + n.hostname + "\n");
  EXPECT_EQ(Kubectl(*env, kubeconfig, "get configmap kubevip -n kube-system -o jsonpath={.data.cidr-ingress}"),
            std::string(kSingleIngressVIP) + "/32");
  EXPECT_EQ(Kubectl(*env, kubeconfig, "get job ordan-init-job -n kube-system -o jsonpath={.status.succeeded}"), "1");

  // The nodes were recorded in the run's own known-hosts file, not in the real one.
  EXPECT_NE(ReadFile(env->knownHostsPath()).find(n.addr + " "), std::string::npos);
  EXPECT_EQ(ReadFile("/root/.ssh/known_hosts"), rootKnownHosts);
}

// The management cluster on one master: the dashboards appended to the enabled list,
// the management services, and the access data of the web interfaces, whose passwords
// reach the console only.
TEST(InstallE2E, Management) {
  REQUIRE_ENV(env, 1);
  const Node& n = env->lab().node(0);
  const std::string workdir = env->Path("mgmt");
  RunResult r = env->Run(env->InstallArgs(
      "management", {n.addr}, {},
      {"--cluster-name", "mgmt", "--ha-type", "single", "--ingress-vip", kMgmtIngressVIP, "--workdir", workdir,
       "--disabled-system-services", "ordan-dashboards"}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.err, "");
  const std::string kubeconfig = workdir + "/clusteradmin.conf";
  EXPECT_TRUE(InOrder(r.out, {
                                 "Имя кластера: mgmt\n",
                                 "Инициализация первого узла кластера " + n.hostname + " успешно\n",
                                 "\nCNI успешно установлен\n",
                                 "Установка системных компонентов (base) кластера...\n",
                                 "Установка системных компонентов (mgmt) кластера...\n",
                                 "Статус установки системных сервисов:\n",
                                 "\nКластер успешно развернут\nДля подключения используйте ключ " + kubeconfig + "\n",
                                 "\nМодуль мониторинга доступен по адресу https://",
                                 "\nВеб интерфейс Ордана доступен по адресу https://",
                                 "\nВозможно потребуется отдельно принять сертификаты https://",
                             }))
      << r.out;
  EXPECT_EQ(r.out.find("Не все сервисы успешно развернуты"), std::string::npos) << r.out;

  // The dashboards are enabled although the option disabled them: the flow appends them.
  const std::string mode = Kubectl(
      *env, kubeconfig, "get ordanserviceconfigs ordan-dashboards -o jsonpath={.spec.mode}");
  EXPECT_EQ(mode, "auto");

  // The generated passwords are in no file of the work directory.
  const std::regex pass("логин admin и пароль (\\S+)");
  std::vector<std::string> passwords;
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), pass); it != std::sregex_iterator(); ++it)
    passwords.push_back((*it)[1]);
  ASSERT_EQ(passwords.size(), 2u) << r.out;
  for (const auto& f : Files(workdir)) {
    const std::string text = ReadFile(workdir + "/" + f);
    for (const auto& p : passwords) EXPECT_EQ(text.find(p), std::string::npos) << f << " holds a password";
  }
}

// Certificate requests for kubelet serving certificates that are not a node's own, put
// beside the nodes' while an install runs: as soon as the bootstrap master's API server
// has its kubelet's credentials, one from a holder of a bootstrap token (made here with
// the node's admin.conf) for a worker's name and address, and one from that master's
// own kubelet for the API service's name. The requester is whoever the API server
// authenticates; the requests are made with kubectl.
class ForeignRequests {
 public:
  ForeignRequests(const Env& env, const Node& master, const Node& worker)
      : env_(env), master_(master), worker_(worker), start_(std::chrono::steady_clock::now()),
        thread_([this] { error_ = Make(); done_ = Seconds(); }) {}
  ~ForeignRequests() { Join(); }
  // "" once both were made, else what failed; and the seconds after the start at which
  // they were made.
  std::string Join() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return error_;
  }
  double madeAt() const { return done_; }

 private:
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = env_.Path("foreign-" + name);
    std::ofstream(path) << content;
    return path;
  }
  std::string Create(const std::string& kubeconfig, const std::string& manifest) {
    std::string out;
    if (env_.Kubectl(kubeconfig, "create -f " + manifest, &out) != 0) return "kubectl create: " + out;
    return "";
  }
  std::string Request(const std::string& name, const Node& node, const std::string& sans) {
    teste2e::RunResult r = teste2e::RunProgram(
        "/usr/bin/openssl",
        {"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "/dev/null",
         "-subj", "/O=system:nodes/CN=system:node:" + node.hostname, "-addext", "subjectAltName=" + sans},
        env_.home(), env_.home(), std::chrono::seconds(30));
    if (r.status != 0) return "";
    return Write(name + ".json",
                 "{\"apiVersion\":\"certificates.k8s.io/v1\",\"kind\":\"CertificateSigningRequest\",\"metadata\":{\"name\":\"" +
                     name + "\"},\"spec\":{\"request\":\"" + util::Base64Encode(r.out) +
                     "\",\"signerName\":\"kubernetes.io/kubelet-serving\",\"usages\":[\"digital signature\",\"server "
                     "auth\"]}}");
  }
  std::string Make() {
    const std::string admin = master_.HostPath("/etc/kubernetes/admin.conf");
    const std::string kubelet = master_.HostPath("/etc/kubernetes/kubelet.conf");
    std::string out;
    while (!stop_ && !(fs::exists(kubelet) && env_.Kubectl(admin, "get --raw /version", &out) == 0))
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (stop_) return "the bootstrap master's API server never answered";
    const std::string bootstrap = Request("foreign-bootstrap", worker_, "DNS:" + worker_.hostname + ",IP:" + worker_.addr);
    const std::string apiName =
        Request("foreign-api-name", master_, "DNS:" + master_.hostname + ",DNS:kubernetes.default.svc,IP:" + master_.addr);
    if (bootstrap.empty() || apiName.empty()) return "openssl req failed";
    auto b64 = [](const std::string& s) { return util::Base64Encode(s); };
    const std::string secret = Write(
        "token.json",
        "{\"apiVersion\":\"v1\",\"kind\":\"Secret\",\"type\":\"bootstrap.kubernetes.io/token\",\"metadata\":{\"name\":"
        "\"bootstrap-token-ab12cd\",\"namespace\":\"kube-system\"},\"data\":{\"token-id\":\"" + b64("ab12cd") +
            "\",\"token-secret\":\"" + b64("0123456789abcdef") + "\",\"usage-bootstrap-authentication\":\"" +
            b64("true") + "\",\"auth-extra-groups\":\"" + b64("system:bootstrappers:kubeadm:default-node-token") +
            "\"}}");
    if (std::string err = Create(admin, secret); !err.empty()) return err;
    // The admin kubeconfig's cluster with the token as the user.
    std::string cluster = testlab::ReadLocalFile(admin);
    cluster = cluster.substr(0, cluster.find("users:")) +
              "users:\n- name: kubernetes-admin\n  user:\n    token: ab12cd.0123456789abcdef\n";
    if (std::string err = Create(Write("token.conf", cluster), bootstrap); !err.empty()) return err;
    return Create(kubelet, apiName);
  }
  const Env& env_;
  const Node& master_;
  const Node& worker_;
  const std::chrono::steady_clock::time_point start_;
  std::atomic<bool> stop_{false};
  std::string error_ = "not made";
  double done_ = 0;
  std::thread thread_;
};

// Three masters on an API VIP and two workers, the ingress VIP on an external balancer,
// with --secure: an unreachable node fails the first run before the work directory is
// made, the second run brings all five nodes up and signs the kubelets' certificates.
TEST(InstallE2E, HighlyAvailableSecure) {
  REQUIRE_ENV(env, 5);
  const auto& lab = env->lab();
  const std::string workdir = env->Path("ha");
  const std::vector<std::string> masters = {lab.node(0).addr, lab.node(1).addr, lab.node(2).addr};
  const std::vector<std::string> options = {"--cluster-name", "ha", "--api-endpoint", kApiVIP, "--ingress-vip",
                                            kHaIngressVIP, "--use-external-ingress-lb", "--secure",
                                            "--workdir", workdir};
  {
    RunResult r = env->Run(env->InstallArgs("cluster", masters, {lab.node(3).addr, testlab::Lab::kUnusedAddr}, options));
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.err.rfind("Error: ошибка инсталляции кластера ошибка проверки узлов: ", 0), 0u) << Describe(r);
    EXPECT_NE(r.err.find(testlab::Lab::kUnusedAddr), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(workdir));
    for (size_t i = 0; i < 5; ++i) lab.node(i).ClearCalls();
  }

  const std::vector<std::string> workers = {lab.node(3).addr, lab.node(4).addr};
  ForeignRequests foreign(*env, lab.node(0), lab.node(3));
  RunResult r = env->Run(env->InstallArgs("cluster", masters, workers, options), std::chrono::seconds(400));
  ASSERT_EQ(foreign.Join(), "");
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.err, "");
  const std::string kubeconfig = workdir + "/clusteradmin.conf";
  std::vector<std::string> order = {
      "Адрес Kubernetes API: " + std::string(kApiVIP),
      "Ingress external LB: true\nKubernetes API external LB: false\nКонфигурация Controlplane: HA\n"
      "Расширенные параметры информационной безопасности: вкл.\n",
      "Для настройки внешнего балансировщика HAProxy можете использовать пример конфигурации " + workdir +
          "/haproxy.cfg\n",
      "Настройка узлов\n",
      "Инициализация первого узла кластера " + lab.node(0).hostname + " успешно\n",
      "Добавление узлов в кластер\n",
      "\nCNI успешно установлен\n",
      "\nОсуществляю подпись сертификатов\n",
      "Статус установки системных сервисов:\n",
      "\nКластер успешно развернут\nДля подключения используйте ключ " + kubeconfig + "\n",
  };
  EXPECT_TRUE(InOrder(r.out, order)) << r.out;
  for (size_t i = 0; i < 5; ++i) {
    const std::string line = util::Sprintf("%-30s%-10s", lab.node(i).hostname, "успешно");
    size_t first = r.out.find(line);
    ASSERT_NE(first, std::string::npos) << line << "\n" << r.out;
    // node preparation for every node, the join for every node but the first
    EXPECT_EQ(r.out.find(line, first + 1) != std::string::npos, i != 0) << line << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find("Не все сервисы успешно развернуты"), std::string::npos) << r.out;

  EXPECT_EQ(Files(workdir),
            (std::set<std::string>{"clusterconfig.yaml", "clusteradmin.conf", "config.yml", "haproxy.cfg"}));
  EXPECT_EQ(ModeOf(kubeconfig), 0600u);
  EXPECT_EQ(ModeOf(workdir + "/haproxy.cfg"), 0644u);
  const std::string haproxy = ReadFile(workdir + "/haproxy.cfg");
  for (size_t i : {3u, 4u}) {
    const auto& w = lab.node(i);
    EXPECT_NE(haproxy.find("server " + w.hostname + " " + w.addr + ":30080 check"), std::string::npos) << haproxy;
    EXPECT_NE(haproxy.find("server " + w.hostname + " " + w.addr + ":30443 check"), std::string::npos) << haproxy;
  }

  EXPECT_NE(ReadFile(kubeconfig).find("server: https://" + std::string(kApiVIP) + ":6443"), std::string::npos);
  std::string nodes = Kubectl(*env, kubeconfig, "get nodes -o name");
  std::string want;
  for (size_t i = 0; i < 5; ++i) want += "node/" + lab.node(i).hostname + "\n";
  EXPECT_EQ(nodes, want);
  // --secure: the kubelets asked for serving certificates, each for its node's name and
  // address, and those requests are approved; the foreign ones, there before the signing
  // began, stay pending; the first pass served every node (no second pass 7 s later).
  const std::string csr = Kubectl(*env, kubeconfig,
                                  "get csr -o jsonpath='{range .items[?(@.spec.signerName==\"kubernetes.io/kubelet-serving\")]}"
                                  "{.metadata.name} {.spec.username} {.spec.groups} {.status.conditions[0].type}{\"\\n\"}{end}'");
  std::vector<std::string> lines;
  const std::string nodeGroups = " [\"system:nodes\",\"system:authenticated\"]";
  for (size_t i = 0; i < 5; ++i) lines.push_back("system:node:" + lab.node(i).hostname + nodeGroups + " Approved");
  lines.push_back("foreign-api-name system:node:" + lab.node(0).hostname + nodeGroups + " ");
  lines.push_back(
      "foreign-bootstrap system:bootstrap:ab12cd [\"system:bootstrappers\",\"system:bootstrappers:kubeadm:default-node-"
      "token\",\"system:authenticated\"] ");
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> got;
  for (const auto& line : util::Split(csr, "\n")) {
    if (line.empty()) continue;
    // The nodes' own requests have generated names.
    got.push_back(line.rfind("foreign-", 0) == 0 ? line : line.substr(line.find(' ') + 1));
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, lines) << csr;
  double signing = -1, waiting = -1;
  for (const auto& line : r.outLines) {
    if (line.text == "Осуществляю подпись сертификатов") signing = line.at;
    if (line.text == "Статус установки системных сервисов:") waiting = line.at;
  }
  ASSERT_GE(signing, 0) << r.out;
  EXPECT_LT(foreign.madeAt(), signing);
  EXPECT_LT(waiting - signing, 7) << r.out;
}

}  // namespace
