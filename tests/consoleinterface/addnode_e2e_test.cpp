// `ordctl install node` given one lab host twice, under two forms of its address: the
// built program as a separate process against a cluster it installed on the lab.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lab/e2e.h"
#include "lab/e2e_checks.h"
#include "util/format.h"
#include "util/text.h"

namespace {

using teste2e::Describe;
using testlab::Node;

// Ingress VIP: a value for kube-vip only, never bound to an interface.
constexpr const char* kIngressVIP = "10.213.7.245";

size_t Joins(const Node& n) {
  size_t joins = 0;
  for (const auto& c : n.Calls())
    if (c.program == "kubeadm" && !c.args.empty() && c.args[0] == "join") ++joins;
  return joins;
}

// "10.213.7.12" written with three digits in every part: "010.213.007.012".
std::string WithLeadingZeros(const std::string& addr) {
  std::vector<std::string> parts;
  for (const auto& p : util::Split(addr, ".")) parts.push_back(util::Sprintf("%03d", std::stoi(p)));
  return util::Join(parts, ".");
}

std::vector<std::string> InstallNode(const teste2e::Env& env, const std::string& workdir,
                                     const std::vector<std::string>& workers) {
  return {"install", "node", "--ssh-user", testlab::Lab::kSudoUser, "--ssh-private-key", env.keyPath(),
          "--workdir", workdir, "--worker-nodes", util::Join(workers, ",")};
}

// The host is prepared and joined once, the run succeeds; given again in the other
// form, it is known as the cluster's own and nothing is touched.
TEST(AddNodeE2E, OneHostUnderTwoFormsJoinsOnce) {
  REQUIRE_ENV(env, 2);
  const auto& lab = env->lab();
  const Node &master = lab.node(0), &x = lab.node(1);
  const std::string workdir = env->Path("twice");
  {
    teste2e::RunResult r = env->Run(env->InstallArgs(
        "cluster", {master.addr}, {},
        {"--cluster-name", "e2e", "--ha-type", "single", "--ingress-vip", kIngressVIP, "--workdir", workdir}));
    ASSERT_EQ(r.status, 0) << Describe(r);
  }
  const std::string zeros = WithLeadingZeros(x.addr);
  ASSERT_NE(zeros, x.addr);
  for (const auto& n : lab.nodes()) n.ClearCalls();
  {
    teste2e::RunResult r = env->Run(InstallNode(*env, workdir, {x.addr, zeros}));
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Добавлен узел " + x.hostname + " [" + x.addr + "] с ролью worker\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("[" + zeros + "]"), std::string::npos) << r.out;
    EXPECT_EQ(Joins(x), 1u);
    std::string nodes;
    ASSERT_EQ(env->Kubectl(workdir + "/clusteradmin.conf", "get nodes -o name", &nodes), 0) << nodes;
    std::set<std::string> names;
    for (const auto& line : util::Split(util::TrimSpace(nodes), "\n")) names.insert(line.substr(line.find('/') + 1));
    EXPECT_EQ(names, (std::set<std::string>{master.hostname, x.hostname}));
  }
  for (const auto& n : lab.nodes()) n.ClearCalls();
  {
    teste2e::RunResult r = env->Run(InstallNode(*env, workdir, {zeros}));
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "Все узлы уже добавлены в кластер e2e\n");
    EXPECT_TRUE(x.Calls().empty());
  }
}

}  // namespace
