// The questionnaire in process: answers come as piped lines (plain-line mode of the
// widgets), nodes are scripted hosts, ingress names resolve through a table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "clusterconfig/ingress.h"
#include "cmd/config_store.h"
#include "cmd/errors.h"
#include "consoleinterface/ask.h"
#include "consoleinterface/questionnaire.h"
#include "nodeconfig/fake_host.h"
#include "prompt/pty_fixture.h"
#include "util/format.h"
#include "util/text.h"

namespace consoleinterface {
namespace {

namespace fs = std::filesystem;
using clusterconfig::Cluster;
using testing_nodes::FakeHost;

// A node agent at this build's version reporting healthy facts for its address.
std::shared_ptr<FakeHost> Healthy(const std::string& addr) {
  // Answers are keyed by command. The node-info JSON gives the hostname "h-<addr>" and the address
  // as its IPv4, which the tests check after the node check.
  auto h = std::make_shared<FakeHost>(addr);
  h->On("/usr/sbin/ordd version", FakeHost::Reply{"Версия:  2.5.2\n", ""});
  h->On("sudo ordd node info",
        FakeHost::Reply{util::Sprintf(R"({"arch":"x86_64","hostname":"h-%s","memory":16000,"cpucores":8,)"
                                      R"("ipv4":"%s","netmask":"255.255.255.0","operatingsystem":"ubuntu",)"
                                      R"("osrelease":"jammy","kernelversion":"5.15.0",)"
                                      R"("disks":[{"mountpoint":"/","free":107374182400}],"ports":[],)"
                                      R"("kubernetes_status":{}})",
                                      addr, addr),
                        ""});
  return h;
}

// One factory call: the address, the user, and the key text the factory received (tests compare it
// with file contents such as "KEY id_rsa").
struct Made {
  std::string addr, user, key;
};

// Host access of the test: healthy nodes, except the addresses listed as unreachable.
struct Hosts {
  std::vector<Made> made;
  std::vector<std::string> unreachable;
  // The factory captures `this`, so the Hosts object must outlive every call to it. Calls are
  // appended to `made` in the order they happen.
  clusterconfig::RemoteHostFactory Factory() {
    return [this](const std::string& a, const std::string& u, const std::string& k) {
      made.push_back({a, u, k});
      for (const auto& bad : unreachable) {
        if (bad != a) continue;
        // An address listed as unreachable gets a host that answers with a connection error.
        auto h = std::make_shared<FakeHost>(a);
        h->On("", FakeHost::Reply{"", "ошибка подключения к узлу: timeout"});
        return h;
      }
      return Healthy(a);
    };
  }
};

// A home directory with a .ssh directory holding these files (nullptr: no .ssh).
class Home {
 public:
  // Each file under .ssh contains "KEY <name>", so a test can tell which file was read. HOME
  // points at the temp directory until the destructor restores it and removes the tree.
  explicit Home(const std::vector<std::string>* sshFiles) {
    char tmpl[] = "/tmp/ordctl-questionnaire-XXXXXX";
    dir_ = mkdtemp(tmpl);
    if (sshFiles) {
      fs::create_directory(dir_ + "/.ssh");
      for (const auto& f : *sshFiles) std::ofstream(dir_ + "/.ssh/" + f) << "KEY " << f;
    }
    old_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", dir_.c_str(), 1);
  }
  ~Home() {
    setenv("HOME", old_.c_str(), 1);
    fs::remove_all(dir_);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_, old_;
};

// Store values of one run: option name -> text; "true" sets a boolean option.
void SetOptions(const std::map<std::string, std::string>& options) {
  // The store is reset first, so options from an earlier case or test do not carry over.
  cmd::ResetStore();
  for (const auto& [k, v] : options) {
    // Only the literal "true" becomes a boolean; any other value is set as a string.
    if (v == "true") cmd::SetBool(k, true);
    else cmd::SetString(k, v);
  }
}

struct Answered {
  util::Error err;
  std::string out;
};

// By default the resolver always fails, so any ingress lookup in a test that does not pass its own
// resolver fails.
Answered Ask(Cluster& c, const std::string& input, Hosts& hosts,
        const clusterconfig::IngressResolver& resolve = [](const std::string&) -> util::Expected<std::string> {
          return util::Error::New("no resolver in this test");
        }) {
  // The input is fed as lines; Output returns the prompts together with the echoed answers.
  prompttest::Lines io(input);
  QuestionnaireIO q{io.console(), hosts.Factory(), resolve};
  Answered r;
  r.err = getInteractiveClusterParams(c, q);
  // The output is kept even when an error is returned, so failed cases can check what was shown.
  r.out = io.Output();
  return r;
}

// A record as option parsing leaves it with everything given but what the test asks.
Cluster Given(bool name = true, bool user = true, bool key = true) {
  // SetClusterName returns an error, empty on success, so EXPECT_FALSE checks that "given" was
  // accepted.
  Cluster c = clusterconfig::NewClusterConfig();
  if (name) {
    EXPECT_FALSE(c.SetClusterName("given"));
  }
  if (user) c.SSHUser = "optuser";
  if (key) {
    c.SSHPrivateKey = "/given/key";
    c.SSHPrivateKeyData = "OPTKEY";
  }
  return c;
}

// Counts non-overlapping matches, because the search restarts past each match; for example,
// Count("aaaa", "aa") is 2.
int Count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (size_t at = 0; (at = text.find(piece, at)) != std::string::npos; at += piece.size()) ++n;
  return n;
}

::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& pieces) {
  size_t pos = 0;
  for (const auto& p : pieces) {
    size_t at = text.find(p, pos);
    if (at == std::string::npos) return ::testing::AssertionFailure() << "missing in order: " << p << "\n" << text;
    pos = at + p.size();
  }
  return ::testing::AssertionSuccess();
}

TEST(Questionnaire, SingleNodeWithDefaults) {
  // Only id_rsa is offered as a key; .pub files, known_hosts and authorized_keys are left out of
  // the list.
  const std::vector<std::string> files = {"id_rsa", "id_rsa.pub", "known_hosts", "authorized_keys"};
  Home home(&files);
  SetOptions({});
  Hosts hosts;
  Cluster c = clusterconfig::NewClusterConfig();
  c.ServicesConfig.DeployKeepalived = true;  // as parsing leaves it without use-external-kubeapi-lb
  // name, user, key, layout, master, endpoint (its default), workers, ingress balancer, domain
  Answered r = Ask(c, "\n\n1\n1\n10.0.0.5\n\n0\n2\napps.corp\n", hosts);
  ASSERT_FALSE(r.err) << r.err.message() << "\n" << r.out;
  EXPECT_TRUE(InOrder(r.out, {
                                 "Введите название кластера [ordan-cluster]: ordan-cluster\n",
                                 "Введите имя пользователя для доступа к узлам кластера [root]: root\n",
                                 "Выберите ssh-ключ для подключения к узлам кластера пользователя root\n  1) id_rsa\n"
                                 "  2) указать другой путь к файлу\n",
                                 "Выберите конфигурацию кластера\n  1) Одноузловой\n  2) Высокодоступный\n",
                                 "Введите адрес для узла master номер 1: 10.0.0.5\n",
                                 "Введите адрес API кластера [10.0.0.5]: 10.0.0.5\n",
                                 "Введите количество рабочих узлов кластера: 0\n",
                                 "Использовать внутренний балансировщик для Ingress контроллера\n  1) Да\n  2) Нет\n",
                                 "Введите Wildcard DNS-запись для ingress в формате apps.corporate.domain: apps.corp\n",
                             }));
  // The endpoint defaulted to the master's own address, so the API balancer question is not asked.
  EXPECT_EQ(r.out.find("балансировщик кластерного IP"), std::string::npos) << "endpoint is the master itself";
  // With zero workers, no worker address is asked right after the count.
  EXPECT_EQ(r.out.find("рабочих узлов кластера: 0\nВведите адрес"), std::string::npos);
  EXPECT_EQ(c.GetClusterName(), "ordan-cluster");
  EXPECT_EQ(c.SSHUser, "root");
  EXPECT_EQ(c.SSHPrivateKey, home.dir() + "/.ssh/id_rsa");
  EXPECT_EQ(c.ControlplaneHAType, clusterconfig::ControlplaneType::SingleNode);
  EXPECT_EQ(c.ServicesConfig.ControlPlaneNodes, 1);
  ASSERT_EQ(c.MasterNodes.size(), 1u);
  EXPECT_TRUE(c.MasterNodes[0].BootstrapNode);
  EXPECT_EQ(c.MasterNodes[0].Hostname, "h-10.0.0.5") << "facts gathered by the node check";
  ASSERT_EQ(hosts.made.size(), 1u);
  EXPECT_EQ(hosts.made[0].user, "root");
  // The factory received the contents of the chosen file, not its path.
  EXPECT_EQ(hosts.made[0].key, "KEY id_rsa");
  // The endpoint gets :6443 added to the bare address.
  EXPECT_EQ(c.GetClusterEndpoint(), "10.0.0.5:6443");
  // The value set above is cleared because the endpoint is the master itself.
  EXPECT_FALSE(c.ServicesConfig.DeployKeepalived);
  EXPECT_TRUE(c.WorkerNodes.empty());
  EXPECT_FALSE(c.ServicesConfig.IngressKeepalived);
  // The typed domain is stored with "*." in front.
  EXPECT_EQ(c.ServicesConfig.Ingress, "*.apps.corp");
}

TEST(Questionnaire, KeyFromTheHomeDirectory) {
  // onlyPublic contains no private key, so the path is asked for directly with no list. In `two`
  // the private keys are listed sorted, and id_a.pub is left out.
  const std::vector<std::string> onlyPublic = {"id_rsa.pub", "known_hosts", "known_hosts.old", "authorized_keys"};
  const std::vector<std::string> two = {"id_b", "id_a", "id_a.pub"};
  // A file outside the home, named with this process's id, used as the "other path" key.
  std::string elsewhere = "/tmp/ordctl-questionnaire-key-" + std::to_string(getpid());
  std::ofstream(elsewhere) << "KEY elsewhere";
  struct Case {
    const char* name;
    const std::vector<std::string>* files;
    std::string input;
    std::string wantKey;    // under the home directory when it starts with "/.ssh"
    std::string wantError;  // prefix, "" = success
    std::string list;       // the list shown, "" = none
  } cases[] = {
      {"no .ssh", nullptr, elsewhere + "\n", "", "не могу прочитать директорию ", ""},
      {"only public keys and known hosts", &onlyPublic, "/nonexistent\n" + elsewhere + "\n", elsewhere, "", ""},
      {"two private keys, the second", &two, "2\n", "/.ssh/id_b", "",
       "  1) id_a\n  2) id_b\n  3) указать другой путь к файлу\n"},
      {"the last item asks for a path", &two, "3\n" + elsewhere + "\n", elsewhere, "",
       "  1) id_a\n  2) id_b\n  3) указать другой путь к файлу\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Home home(tc.files);
    // These options settle every later question, so the key question is the only one left.
    SetOptions({{"ha-type", "single"}, {"api-endpoint", "10.0.0.5"}, {"use-external-ingress-lb", "true"}, {"ingress", "apps.corp"}});
    Hosts hosts;
    Cluster c = Given(true, true, false);
    clusterconfig::AddNodes(c, {"10.0.0.5"}, nodeconfig::NodeTypeMaster, nodeconfig::NodeStateNotInCluster,
                            hosts.Factory());
    clusterconfig::AddNodes(c, {"10.0.0.6"}, nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster,
                            hosts.Factory());
    ASSERT_FALSE(c.SetClusterEndpoint("10.0.0.5"));
    Answered r = Ask(c, tc.input, hosts);
    if (!tc.wantError.empty()) {
      ASSERT_TRUE(r.err);
      const std::string dir = home.dir() + "/.ssh";
      // The error wraps the directory-read failure and ends with "No such file or directory".
      EXPECT_EQ(r.err.message(),
                "не могу прочитать директорию " + dir + " open " + dir + ": No such file or directory");
      EXPECT_EQ(r.out, "") << "nothing asked, not even the path";
      continue;
    }
    ASSERT_FALSE(r.err) << r.err.message() << "\n" << r.out;
    // A wanted key that starts with "/.ssh" is relative to the case's home directory.
    const std::string want = tc.wantKey.rfind("/.ssh", 0) == 0 ? home.dir() + tc.wantKey : tc.wantKey;
    EXPECT_EQ(c.SSHPrivateKey, want);
    EXPECT_NE(c.SSHPrivateKeyData.find("KEY "), std::string::npos);
    if (tc.list.empty()) {
      EXPECT_EQ(r.out.find("Выберите ssh-ключ"), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.out.find("Выберите ssh-ключ для подключения к узлам кластера пользователя optuser\n" + tc.list),
                std::string::npos)
          << r.out;
    }
    // The path prompt must appear exactly in the cases whose input types the outside file.
    const bool pathAsked = tc.input.find(elsewhere) != std::string::npos;
    EXPECT_EQ(r.out.find("Введите путь к приватному ключу доступа к узлам кластера: ") != std::string::npos, pathAsked)
        << r.out;
    // "/nonexistent" is refused with a message and the path is asked again, in the same run.
    if (tc.input.rfind("/nonexistent", 0) == 0) {
      EXPECT_NE(r.out.find("/nonexistent\nошибка, введите корретный путь\n"), std::string::npos) << r.out;
    }
  }
  fs::remove(elsewhere);
}

// With every option given only the balancer questions are left: the API one when the
// endpoint is not the bootstrap master's address, the ingress one without use-external-ingress-lb.
TEST(Questionnaire, EveryOptionGiven) {
  const std::string apiQ = "Использовать внутренний балансировщик кластерного IP\n";
  const std::string ingressQ = "Использовать внутренний балансировщик для Ingress контроллера\n";
  struct Case {
    std::map<std::string, std::string> options;
    std::vector<std::string> masters;
    std::string input;
    std::vector<std::string> asked;
    bool deployKeepalived;
  } cases[] = {
      {{{"ha-type", "ha"}, {"api-endpoint", "10.0.0.100"}, {"ingress", "apps.corp"}, {"use-external-kubeapi-lb", "true"}},
       {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, "1\n2\n", {apiQ, ingressQ}, true},
      {{{"ha-type", "ha"}, {"api-endpoint", "10.0.0.100"}, {"ingress", "apps.corp"}, {"use-external-ingress-lb", "true"}},
       {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, "2\n", {apiQ}, false},
      {{{"ha-type", "single"}, {"api-endpoint", "10.0.0.1:6443"}, {"ingress", "apps.corp"}, {"use-external-ingress-lb", "true"}},
       {"10.0.0.1"}, "", {}, false},
  };
  for (const auto& tc : cases) {
    Home home(nullptr);  // never looked at: the key is given
    SetOptions(tc.options);
    Hosts hosts;
    Cluster c = Given();
    // The layout is set as option parsing would set it from ha-type.
    if (tc.options.at("ha-type") == "single") c.SetControlplaneSingleNode();
    else c.SetControlplaneHighlyAvailable();
    // As option parsing leaves it: true unless use-external-kubeapi-lb is given.
    c.ServicesConfig.DeployKeepalived = !tc.options.count("use-external-kubeapi-lb");
    clusterconfig::AddNodes(c, tc.masters, nodeconfig::NodeTypeMaster, nodeconfig::NodeStateNotInCluster,
                            hosts.Factory());
    clusterconfig::AddNodes(c, {"10.0.0.9"}, nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster,
                            hosts.Factory());
    ASSERT_FALSE(c.SetClusterEndpoint(tc.options.at("api-endpoint")));
    Answered r = Ask(c, tc.input, hosts);
    ASSERT_FALSE(r.err) << r.err.message() << "\n" << r.out;
    std::string expected;
    // Each question is followed by its two choices and the number prompt, which ends with ": ".
    for (const auto& q : tc.asked) expected += q + "  1) Да\n  2) Нет\n" + "Введите номер варианта (1-2): ";
    std::string shown = r.out;
    // The echoed answers are removed, for example "(1-2): 1\n" becomes "(1-2): ", so `shown` holds
    // only what the program wrote.
    for (const char* answer : {"1\n", "2\n"}) shown = util::ReplaceAll(shown, std::string(": ") + answer, ": ");
    EXPECT_EQ(shown, expected) << r.out;
    EXPECT_EQ(c.ServicesConfig.DeployKeepalived, tc.deployKeepalived) << r.out;
    EXPECT_EQ(c.ServicesConfig.Ingress, "*.apps.corp");
    // One host per master plus the single worker: no question added a node.
    EXPECT_EQ(hosts.made.size(), tc.masters.size() + 1) << "no node added by a question";
  }
}

// The bootstrap master's address and the endpoint are compared in one form, however
// each was typed: the internal-balancer question comes only for another address.
TEST(Questionnaire, EndpointAgainstTheBootstrapMasterInOneForm) {
  const std::string apiQ = "Использовать внутренний балансировщик кластерного IP\n";
  struct Case {
    std::string master, endpoint;  // endpoint "": asked, the default taken
    bool asked;
  } cases[] = {
      {"010.0.0.9", "10.0.0.9", false},
      {"10.0.0.9", "010.0.0.9:6443", false},
      {"010.0.0.9", "", false},
      {"010.000.000.009", "10.0.0.9:6443", false},
      {"010.0.0.9", "10.0.0.10", true},
      {"10.0.0.9", "010.0.0.90", true},
  };
  for (const auto& tc : cases) {
    Home home(nullptr);
    std::map<std::string, std::string> options = {
        {"ha-type", "single"}, {"ingress", "apps.corp"}, {"use-external-ingress-lb", "true"}};
    // Without an api-endpoint option the endpoint is asked; the empty line below takes its
    // default.
    if (!tc.endpoint.empty()) options["api-endpoint"] = tc.endpoint;
    SetOptions(options);
    Hosts hosts;
    Cluster c = Given();
    c.SetControlplaneSingleNode();
    // Starts as true, so the check below passes only if a skipped question reset it to false and
    // an asked one was answered yes ("1").
    c.ServicesConfig.DeployKeepalived = true;
    clusterconfig::AddNodes(c, {tc.master}, nodeconfig::NodeTypeMaster, nodeconfig::NodeStateNotInCluster,
                            hosts.Factory());
    clusterconfig::AddNodes(c, {"10.0.0.20"}, nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster,
                            hosts.Factory());
    if (!tc.endpoint.empty()) {
      ASSERT_FALSE(c.SetClusterEndpoint(tc.endpoint));
    }
    const std::string input = std::string(tc.endpoint.empty() ? "\n" : "") + (tc.asked ? "1\n" : "");
    Answered r = Ask(c, input, hosts);
    const std::string what = tc.master + " / " + tc.endpoint;
    ASSERT_FALSE(r.err) << what << ": " << r.err.message() << "\n" << r.out;
    EXPECT_EQ(Count(r.out, apiQ), tc.asked ? 1 : 0) << what << "\n" << r.out;
    EXPECT_EQ(c.ServicesConfig.DeployKeepalived, tc.asked) << what;
    if (tc.endpoint.empty()) {
      EXPECT_EQ(c.GetClusterEndpoint(), "10.0.0.9:6443") << what << "\n" << r.out;
    }
  }
}

TEST(Questionnaire, WorkersBoundAndUserOfNewNodesOnly) {
  Home home(nullptr);
  SetOptions({{"ha-type", "single"}, {"api-endpoint", "10.0.0.1"}, {"use-external-ingress-lb", "true"},
              {"ingress", "apps.corp"}});
  Hosts hosts;
  Cluster c = Given();
  c.SetControlplaneSingleNode();
  clusterconfig::AddNodes(c, {"10.0.0.1"}, nodeconfig::NodeTypeMaster, nodeconfig::NodeStateNotInCluster,
                          hosts.Factory());
  ASSERT_FALSE(c.SetClusterEndpoint("10.0.0.1"));
  c.SSHUser = "";  // a user asked after the master came from the options
  // "много" is not a number and 128 is over the bound, so both are refused before 2 is accepted.
  // The second address has spaces around it.
  Answered r = Ask(c, "admin\nмного\n128\n2\n10.0.0.7\n 10.0.0.8 \n", hosts);
  ASSERT_FALSE(r.err) << r.err.message() << "\n" << r.out;
  EXPECT_TRUE(InOrder(r.out, {"Введите количество рабочих узлов кластера: много\ninvalid number\n",
                              "Введите количество рабочих узлов кластера: 128\nзначение должно быть меньше 128\n",
                              "Введите количество рабочих узлов кластера: 2\n",
                              "Введите адрес для узла worker номер 1: 10.0.0.7\n",
                              "Введите адрес для узла worker номер 2:  10.0.0.8 \n"}));
  // The bound message appears once, for 128 only.
  EXPECT_EQ(Count(r.out, "значение должно быть меньше 128"), 1);
  ASSERT_EQ(c.WorkerNodes.size(), 2u);
  ASSERT_EQ(hosts.made.size(), 3u);
  EXPECT_EQ(hosts.made[0].user, "optuser");  // the master of the options keeps its user
  EXPECT_EQ(hosts.made[1].user, "admin");
  EXPECT_EQ(hosts.made[2].addr, "10.0.0.8") << "the address as its validator read it";
  EXPECT_EQ(c.WorkerNodes[1].Hostname, "h-10.0.0.8") << "checked after the last address";
}

// The node check after the last address: its failure ends the questionnaire, the
// workers' one inside "ошибка ввода параметров кластера".
TEST(Questionnaire, NodeCheckFailures) {
  Home home(nullptr);
  // Without a worker the master's address is asked and is unreachable. With a worker the master
  // comes from the options, and the count "1" is followed by the unreachable worker address.
  for (bool worker : {false, true}) {
    SetOptions({{"ha-type", "single"}, {"api-endpoint", "10.0.0.1"}});
    Hosts hosts;
    hosts.unreachable = {"10.0.0.66"};
    Cluster c = Given();
    c.SetControlplaneSingleNode();
    std::string input = "10.0.0.66\n";
    if (worker) {
      clusterconfig::AddNodes(c, {"10.0.0.1"}, nodeconfig::NodeTypeMaster, nodeconfig::NodeStateNotInCluster,
                              hosts.Factory());
      ASSERT_FALSE(c.SetClusterEndpoint("10.0.0.1"));
      input = "1\n10.0.0.66\n";
    }
    Answered r = Ask(c, input, hosts);
    ASSERT_TRUE(r.err) << r.out;
    // The node check's error is wrapped in the input error only when it comes from the worker
    // step.
    const std::string want = std::string(worker ? "ошибка ввода параметров кластера " : "") + "ошибка проверки узлов: ";
    EXPECT_EQ(r.err.message().rfind(want, 0), 0u) << r.err.message();
    EXPECT_NE(r.err.message().find("10.0.0.66"), std::string::npos) << r.err.message();
    EXPECT_EQ(r.out.find("Введите адрес API"), std::string::npos) << "stopped at the check";
  }
}

TEST(Questionnaire, HighlyAvailableMastersAndEndpoint) {
  Home home(nullptr);
  // With neither ha-type nor api-endpoint given, the layout and the endpoint are asked.
  SetOptions({{"use-external-ingress-lb", "true"}, {"ingress", "apps.corp"}});
  Hosts hosts;
  Cluster c = Given();
  c.ServicesConfig.DeployKeepalived = true;
  // layout, three masters, an empty endpoint refused (no default), then a VIP, internal balancer: no, workers 0
  Answered r = Ask(c, "2\n10.0.0.13\n10.0.0.11\n10.0.0.12\n\n10.0.0.100\n2\n0\n", hosts);
  ASSERT_FALSE(r.err) << r.err.message() << "\n" << r.out;
  EXPECT_TRUE(InOrder(r.out, {"Введите адрес для узла master номер 1: ", "Введите адрес для узла master номер 2: ",
                              "Введите адрес для узла master номер 3: ",
                              "Введите адрес API кластера: \nошибка, введите корректный адрес узла\n",
                              "Введите адрес API кластера: 10.0.0.100\n",
                              "Использовать внутренний балансировщик кластерного IP\n"}));
  EXPECT_EQ(c.ControlplaneHAType, clusterconfig::ControlplaneType::HighlyAvailable);
  ASSERT_EQ(c.MasterNodes.size(), 3u);
  EXPECT_TRUE(c.MasterNodes[1].BootstrapNode) << "the smallest last octet";
  EXPECT_FALSE(c.ServicesConfig.DeployKeepalived) << "the answer replaces the option's value";
  EXPECT_EQ(c.GetClusterEndpoint(), "10.0.0.100:6443");
}

TEST(Questionnaire, IngressSteps) {
  Home home(nullptr);
  // The domain expected when the proposed name is accepted; it is built from the VIP that every
  // case uses.
  const std::string proposal = clusterconfig::GenerateOrdanLinkWildcardHostname("10.0.0.50");
  struct Case {
    const char* name;
    std::map<std::string, std::string> options;
    std::string input;
    std::string wantIngress, wantVIP, wantError;
  } cases[] = {
      {"typed VIP, proposed domain taken", {}, "1\n10.0.0.50:80\n 10.0.0.50 \n1\n", proposal, "10.0.0.50", ""},
      {"VIP of the option, proposal declined", {{"ingress-vip", "10.0.0.50"}}, "1\n2\napps.corp\n", "*.apps.corp",
       "10.0.0.50", ""},
      {"both options: only the balancer question", {{"ingress-vip", "10.0.0.50"}, {"ingress", "apps.corp"}}, "1\n",
       "*.apps.corp", "10.0.0.50", ""},
      {"external balancer: a domain without a VIP", {}, "2\n.bad\napps.ext\n", "*.apps.ext", "", ""},
      {"resolved address differs from the VIP", {{"ingress-vip", "10.0.0.51"}}, "1\n2\napps.corp\n", "", "",
       "ingress не равен ingressVIP, IP адреса отличаются"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::map<std::string, std::string> options = tc.options;
    options["ha-type"] = "single";
    options["api-endpoint"] = "10.0.0.1";
    SetOptions(options);
    Hosts hosts;
    Cluster c = Given();
    c.SetControlplaneSingleNode();
    clusterconfig::AddNodes(c, {"10.0.0.1"}, nodeconfig::NodeTypeMaster, nodeconfig::NodeStateNotInCluster,
                            hosts.Factory());
    clusterconfig::AddNodes(c, {"10.0.0.2"}, nodeconfig::NodeTypeWorker, nodeconfig::NodeStateNotInCluster,
                            hosts.Factory());
    ASSERT_FALSE(c.SetClusterEndpoint("10.0.0.1"));
    std::vector<std::string> resolved;
    // Records every looked-up name and always answers 10.0.0.50.
    Answered r = Ask(c, tc.input, hosts, [&](const std::string& name) -> util::Expected<std::string> {
      resolved.push_back(name);
      return std::string("10.0.0.50");
    });
    if (!tc.wantError.empty()) {
      ASSERT_TRUE(r.err) << r.out;
      EXPECT_EQ(r.err.message(), tc.wantError);
      continue;
    }
    ASSERT_FALSE(r.err) << r.err.message() << "\n" << r.out;
    EXPECT_EQ(c.ServicesConfig.Ingress, tc.wantIngress) << r.out;
    EXPECT_EQ(c.ServicesConfig.IngressVIP, tc.wantVIP) << r.out;
    // The VIP is asked only when it is not an option and the first answer chose the internal
    // balancer.
    const bool vipAsked = !tc.options.count("ingress-vip") && tc.input.rfind("1\n", 0) == 0;
    EXPECT_EQ(r.out.find("Введите VIP адрес для Ingress контроллера: ") != std::string::npos, vipAsked) << r.out;
    if (vipAsked) {
      EXPECT_NE(r.out.find("10.0.0.50:80\nошибка, введите корректный адрес кластера\n"), std::string::npos)
          << "a port is refused while typed\n" << r.out;
    }
    // The proposal is shown only when there is a VIP and no ingress option.
    const bool proposed = !tc.wantVIP.empty() && !tc.options.count("ingress");
    EXPECT_EQ(r.out.find("Установить DNS имя для Ingress контроллера " + proposal + "\n") != std::string::npos,
              proposed)
        << r.out;
    // The domain prompt must appear exactly in the cases whose input types a domain.
    const bool domainAsked = tc.input.find("apps.") != std::string::npos;
    EXPECT_EQ(r.out.find("Введите Wildcard DNS-запись для ingress в формате apps.corporate.domain: ") !=
                  std::string::npos,
              domainAsked)
        << r.out;
    // External balancer: ".bad" is refused as an ingress address, and the accepted domain is never
    // resolved.
    if (tc.wantVIP.empty()) {
      EXPECT_NE(r.out.find(".bad\nстрока .bad не является допустимым адресом ingress\n"), std::string::npos) << r.out;
      EXPECT_TRUE(resolved.empty()) << "an external balancer's domain is not looked up";
    }
  }
}

// When the input ends, the open question is named and nothing is asked again.
TEST(Questionnaire, EndOfInputNamesTheOpenQuestion) {
  const std::vector<std::string> files = {"id_rsa"};
  struct Case {
    std::string input;
    std::string question;
  } cases[] = {
      {"", "Введите название кластера"},
      {"bad name\n", "Введите название кластера"},
      {"\n", "Введите имя пользователя для доступа к узлам кластера"},
      {"\n\n", "Выберите ssh-ключ для подключения к узлам кластера пользователя root"},
      {"\n\n2\n", "Введите путь к приватному ключу доступа к узлам кластера"},
      {"\n\n1\n", "Выберите конфигурацию кластера"},
      {"\n\n1\n1\n", "Введите адрес для узла master номер 1"},
      {"\n\n1\n1\n10.0.0.5\n", "Введите адрес API кластера"},
      {"\n\n1\n1\n10.0.0.5\n\n", "Введите количество рабочих узлов кластера"},
      {"\n\n1\n1\n10.0.0.5\n\n128\n", "Введите количество рабочих узлов кластера"},
      {"\n\n1\n1\n10.0.0.5\n\n0\n", "Использовать внутренний балансировщик для Ingress контроллера"},
      {"\n\n1\n1\n10.0.0.5\n\n0\n1\n", "Введите VIP адрес для Ingress контроллера"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.input);
    Home home(&files);
    SetOptions({});
    Hosts hosts;
    Cluster c = clusterconfig::NewClusterConfig();
    Answered r = Ask(c, tc.input, hosts);
    ASSERT_TRUE(r.err) << r.out;
    // The message quotes the open question's text, without its default or prompt ending.
    EXPECT_EQ(r.err.message(), "нет ответа на вопрос \"" + tc.question + "\": ввод закончен");
    EXPECT_TRUE(IsEndOfInput(r.err));
    // End of input is not reported as an interrupt.
    EXPECT_FALSE(r.err.is(cmd::ErrSigInt));
    // the open question was shown once after the last answer, not again
    const std::string tail = r.out.substr(r.out.rfind(tc.question));
    EXPECT_EQ(Count(tail, tc.question), 1) << r.out;
  }
}

// Ctrl+C in either widget becomes ErrSigInt; a list reopens where it was left.
TEST(AskLoops, InterruptAndCursor) {
  for (bool select : {false, true}) {
    prompttest::Pty pty;
    ASSERT_TRUE(pty.ok());
    // The widget blocks reading the pty, so it runs on another thread while this one types.
    auto f = std::async(std::launch::async, [&]() -> util::Error {
      if (select) {
        prompt::Select s{"Список", {"a", "b"}, true, 0, pty.console()};
        return askSelectUntilSuccess(s).error();
      }
      prompt::Text t{"Текст", "", nullptr, pty.console()};
      return askPromptStringUntilSuccess(t).error();
    });
    // Typing waits until the prompt is drawn, so the keys reach the widget while it is reading.
    ASSERT_NE(pty.WaitFor(select ? "Список" : "Текст: "), std::string::npos);
    // "x", then Ctrl+C (byte 0x03): the typed text is dropped and the ask loop ends.
    pty.Type("x\x03");
    util::Error err = f.get();
    EXPECT_TRUE(err == cmd::ErrSigInt) << err.message();
    EXPECT_EQ(err.message(), "прервано пользователем");
    // The terminal settings are back after the interrupt.
    EXPECT_TRUE(pty.Restored());
  }
  // "2" picks index 1 and leaves the cursor there; the second ask reopens at index 1, and "1"
  // moves it back to 0.
  prompttest::Lines io("2\n1\n");
  prompt::Select s{"Список", {"a", "b"}, true, 0, io.console()};
  auto first = askSelectUntilSuccess(s);
  ASSERT_TRUE(first);
  EXPECT_EQ(s.cursor, 1u);
  auto second = askSelectUntilSuccess(s);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 0u);
  EXPECT_EQ(s.cursor, 0u);
}

TEST(AskLoops, NumberBelowTheBound) {
  struct Case {
    std::string input;
    long want;  // -1: end of input
    int refusedAsTooLarge;
  } cases[] = {
      {"0\n", 0, 0},        {"127\n", 127, 0}, {"128\n127\n", 127, 1}, {"1000\n99999999999\n", -1, 2},
      {"12ab\n", 0, 0},  // not a number and no validator: counts as 0
  };
  for (const auto& tc : cases) {
    prompttest::Lines io(tc.input);
    prompt::Text t{"Число", "", nullptr, io.console()};
    // Asks again after each refused value until a value below the bound is given or the input
    // ends.
    auto n = askPromptUIntUntilSuccess(t, MaxWorkerCount);
    if (tc.want < 0) {
      ASSERT_FALSE(n);
      EXPECT_TRUE(IsEndOfInput(n.error()));
    } else {
      ASSERT_TRUE(n) << n.error().message();
      EXPECT_EQ(*n, static_cast<unsigned>(tc.want));
    }
    EXPECT_EQ(Count(io.Output(), "значение должно быть меньше 128\n"), tc.refusedAsTooLarge) << io.Output();
  }
}

}  // namespace
}  // namespace consoleinterface
