// `ordctl install cluster` on one master along the ways a plain run does not go: a
// --quiet installation, and an installation whose wait for the system services fails.
// The built program runs as a separate process against the lab (tests/lab/e2e.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lab/e2e.h"
#include "lab/e2e_checks.h"
#include "lab/fakeapi/fake_api_server.h"
#include "util/text.h"

namespace {

using teste2e::Describe;
using teste2e::Env;
using teste2e::InOrder;
using teste2e::RunResult;
using testlab::Node;

// The ingress VIP of these runs: a value only (kube-vip's ConfigMap), never bound.
constexpr const char* kIngressVIP = "10.213.7.245";
const std::string kOscPath = "/apis/ops.ordan.example/v1beta1/ordanserviceconfigs";

std::vector<std::string> Options(const std::string& workdir) {
  return {"--cluster-name", "paths", "--ha-type", "single", "--ingress-vip", kIngressVIP, "--workdir", workdir};
}

std::string Kubectl(const Env& env, const std::string& kubeconfig, const std::string& args) {
  std::string out;
  EXPECT_EQ(env.Kubectl(kubeconfig, args, &out), 0) << "kubectl " << args << "\n" << out;
  return out;
}

// The requests of the API server's record that read the service resources: "list" or
// "watch" each, in order.
std::vector<std::string> ServiceReads(const fakeapi::FakeApiServer& api) {
  std::vector<std::string> out;
  auto reqs = api.Requests();
  EXPECT_TRUE(reqs.ok()) << reqs.error().message();
  if (!reqs.ok()) return {"no record"};
  for (const auto& r : *reqs) {
    if (r["method"] != "GET" || r["path"] != kOscPath) continue;
    const auto& q = r["query"];
    out.push_back(q.contains("watch") && q["watch"] == "true" ? "watch" : "list");
  }
  return out;
}

// Two installations on the same node, the cluster removed between them: with --quiet
// the whole run prints nothing and the cluster is there; then, the API server ending
// every watch of the service resources with an error, the wait for the services fails,
// and the run still succeeds with the message of the failed wait and its final lines.
TEST(InstallPathsE2E, QuietInstallAndFailedServicesWait) {
  REQUIRE_ENV(env, 1);
  const Node& n = env->lab().node(0);

  {
    SCOPED_TRACE("--quiet");
    const std::string workdir = env->Path("quiet");
    auto args = env->InstallArgs("cluster", {n.addr}, {}, Options(workdir));
    args.push_back("--quiet");
    RunResult r = env->Run(args);
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // Installed all the same: the cluster answers the administrator's kubeconfig, the
    // init Job completed and the base services are described.
    const std::string kubeconfig = workdir + "/clusteradmin.conf";
    EXPECT_EQ(Kubectl(*env, kubeconfig, "get nodes -o name"), "node/" + n.hostname + "\n");
    EXPECT_EQ(Kubectl(*env, kubeconfig, "get job ordan-init-job -n kube-system -o jsonpath={.status.succeeded}"), "1");
    const std::string services = Kubectl(*env, kubeconfig, "get ordanserviceconfigs -o name");
    EXPECT_EQ(util::Split(util::TrimSpace(services), "\n").size(), 33u) << services;
  }

  ASSERT_EQ(env->ResetNodes(), "");
  const std::string message = "etcdserver: request timed out";
  std::string out;
  ASSERT_EQ(n.Exec("printf '%s\\n' " +
                       util::ShellQuote("watchErrors={\"ordanserviceconfigs\": {\"code\": 500, \"reason\": "
                                        "\"InternalError\", \"message\": \"" + message + "\"}}") +
                       " >> /var/lib/ordlab/standin/fakeapi.options",
                   &out),
            0)
      << out;

  {
    SCOPED_TRACE("failing wait");
    const std::string workdir = env->Path("waitfails");
    RunResult r = env->Run(env->InstallArgs("cluster", {n.addr}, {}, Options(workdir)));
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.err, "");
    const std::string kubeconfig = workdir + "/clusteradmin.conf";
    // Two messages, each ended by the console's line break.
    const std::string failed = "\nНе все сервисы успешно развернуты, ошибка ошибка ожидания готовности системных "
                               "сервисов: сервер прервал watch: " + message + "\n\n";
    const std::string last = "\nКластер успешно развернут\nДля подключения используйте ключ " + kubeconfig + "\n\n";
    EXPECT_TRUE(InOrder(r.out, {"Установка системных компонентов (base) кластера...", "Статус установки системных сервисов:\n",
                                failed + last}))
        << r.out;
    // Those are the run's last lines.
    EXPECT_TRUE(util::HasSuffix(r.out, failed + last)) << r.out;
    // The wait listed the services once and gave up at the first watch's error.
    auto api = fakeapi::FakeApiServer::Attach(testlab::ReadLocalFile(n.HostPath("/etc/kubernetes/admin.conf")));
    ASSERT_TRUE(api.ok()) << api.error().message();
    EXPECT_EQ(ServiceReads(**api), (std::vector<std::string>{"list", "watch"}));
    EXPECT_EQ(Kubectl(*env, kubeconfig, "get nodes -o name"), "node/" + n.hostname + "\n");
  }
}

}  // namespace
