#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "clusterconfig/destroy.h"
#include "nodeconfig/fake_host.h"
#include "util/text.h"

namespace clusterconfig {
namespace {

using namespace std::chrono_literals;
using nodeconfig::ClusterNode;
using testing_nodes::FakeHost;
using Reply = FakeHost::Reply;

// Every command of every node and every pause, in the order they happened.
using Journal = std::vector<std::string>;

class JournalHost : public FakeHost {
 public:
  JournalHost(std::string addr, Journal* journal) : FakeHost(addr), addr_(std::move(addr)), journal_(journal) {}
  hostinterface::ExecResult ExecuteShellCommand(const util::Context& ctx, const std::string& command) override {
    journal_->push_back(addr_ + " " + command);
    return FakeHost::ExecuteShellCommand(ctx, command);
  }

 private:
  std::string addr_;
  Journal* journal_;
};

struct Fixture {
  Journal journal;
  Cluster c = NewClusterConfig();
  std::FILE* log = std::tmpfile();
  std::vector<std::shared_ptr<JournalHost>> hosts;

  Fixture() { c.InitLogger(false, false, log); }
  ~Fixture() { std::fclose(log); }

  std::shared_ptr<JournalHost> Add(const nodeconfig::NodeType& type, const std::string& addr) {
    auto h = std::make_shared<JournalHost>(addr, &journal);
    hosts.push_back(h);
    (type == nodeconfig::NodeTypeMaster ? c.MasterNodes : c.WorkerNodes)
        .emplace_back(type, nodeconfig::NodeStateReady, h);
    return h;
  }
  nodeconfig::Sleeper Sleep() {
    return [this](const util::Context&, std::chrono::milliseconds d) {
      journal.push_back("pause " + std::to_string(d.count()) + "ms");
      return util::Error();
    };
  }
  std::string Log() {
    std::fflush(log);
    std::rewind(log);
    std::string text;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, log)) text.append(buf, n);
    return text;
  }
};

// The reset of one node as the journal shows it: each command after its pause.
std::vector<std::string> ResetOf(const std::string& addr) {
  return {"pause 1ms",     addr + " sudo kubeadm reset -f",      "pause 15000ms", addr + " sudo rm -rf /etc/kubernetes",
          "pause 5000ms",  addr + " sudo crictl rm -a",          "pause 1ms",     addr + " sudo crictl rmi -a",
          "pause 1ms",     addr + " sudo rm -rf /var/csi/rawfile", "pause 1ms",
          addr + " " + hostinterface::RemoveStaleStagingCommand(), addr + " sudo reboot"};
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Workers in inventory order, then masters in inventory order, one node after the
// other, each with the full reset and its pauses.
TEST(Destroy, WorkersFirstThenMastersOneAtATime) {
  Fixture f;
  f.Add(nodeconfig::NodeTypeMaster, "10.0.0.1");
  f.Add(nodeconfig::NodeTypeMaster, "10.0.0.2");
  f.Add(nodeconfig::NodeTypeWorker, "10.0.0.12");
  f.Add(nodeconfig::NodeTypeWorker, "10.0.0.11");
  ASSERT_FALSE(Destroy(f.c, f.Sleep()));
  EXPECT_EQ(f.journal, Concat({ResetOf("10.0.0.12"), ResetOf("10.0.0.11"), ResetOf("10.0.0.1"), ResetOf("10.0.0.2")}));
  EXPECT_EQ(f.Log(),
            "Удален узел\t{\"адрес\": \"10.0.0.12\"}\nУдален узел\t{\"адрес\": \"10.0.0.11\"}\n"
            "Удален узел\t{\"адрес\": \"10.0.0.1\"}\nУдален узел\t{\"адрес\": \"10.0.0.2\"}\n");
}

// A cluster of one master: that master alone is reset, and it reboots.
TEST(Destroy, SingleMaster) {
  Fixture f;
  f.Add(nodeconfig::NodeTypeMaster, "10.0.0.1");
  ASSERT_FALSE(Destroy(f.c, f.Sleep()));
  EXPECT_EQ(f.journal, ResetOf("10.0.0.1"));
}

// Every node is tried: an unreachable worker and a master whose kubeadm reset reports
// an error are logged and collected, the others are cleaned; a failing image removal
// does not make its node fail.
TEST(Destroy, EveryNodeTriedFailuresCollected) {
  Fixture f;
  auto m1 = f.Add(nodeconfig::NodeTypeMaster, "10.0.0.1");
  f.Add(nodeconfig::NodeTypeMaster, "10.0.0.2");
  auto w1 = f.Add(nodeconfig::NodeTypeWorker, "10.0.0.11");
  auto w2 = f.Add(nodeconfig::NodeTypeWorker, "10.0.0.12");
  w1->On("", Reply{"", "ошибка подключения к узлу: no route to host"});
  m1->On("sudo kubeadm reset -f", Reply{"[reset] Error: etcd member not removed\n", ""});
  w2->On("sudo crictl rmi -a", Reply{"", "exit status 1"});

  util::Error err = Destroy(f.c, f.Sleep());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(),
            "ошибка очистки узлов кластера:2 errors occurred:\n"
            "\t* ошибка выполнения комманды sudo kubeadm reset -f: ошибка подключения к узлу: no route to host\n"
            "\t* ошибка выполнения комманды sudo kubeadm reset -f: [reset] Error: etcd member not removed\n\n\n");
  ASSERT_EQ(err.cause().members().size(), 2u);
  EXPECT_EQ(f.journal, Concat({{"pause 1ms", "10.0.0.11 sudo kubeadm reset -f"},
                               ResetOf("10.0.0.12"),
                               {"pause 1ms", "10.0.0.1 sudo kubeadm reset -f"},
                               ResetOf("10.0.0.2")}));
  const std::string log = f.Log();
  const std::vector<std::string> lines = util::Split(util::TrimSpace(log), "\n");
  ASSERT_EQ(lines.size(), 4u) << log;
  EXPECT_EQ(lines[0].rfind("Ошибка удаления узла\t{\"адрес\": \"10.0.0.11\", \"error\": \"ошибка выполнения", 0), 0u)
      << log;
  EXPECT_EQ(lines[1], "Удален узел\t{\"адрес\": \"10.0.0.12\"}");
  EXPECT_EQ(lines[2].rfind("Ошибка удаления узла\t{\"адрес\": \"10.0.0.1\", \"error\": \"ошибка выполнения", 0), 0u)
      << log;
  EXPECT_EQ(lines[3], "Удален узел\t{\"адрес\": \"10.0.0.2\"}");
}

// A dry run sends nothing to any node and makes no pause.
TEST(Destroy, DryRunTouchesNothing) {
  Fixture f;
  f.Add(nodeconfig::NodeTypeMaster, "10.0.0.1");
  f.Add(nodeconfig::NodeTypeWorker, "10.0.0.11");
  f.c.DryRun = true;
  ASSERT_FALSE(Destroy(f.c, f.Sleep()));
  EXPECT_TRUE(f.journal.empty()) << util::Join(f.journal, "\n");
  EXPECT_EQ(f.Log(), "");
}

}  // namespace
}  // namespace clusterconfig
