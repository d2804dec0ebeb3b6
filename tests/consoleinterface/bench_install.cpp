// Driver of `scripts/bench_bringup.sh --install`: whole runs of the built program on one lab of six
// nodes, `install cluster` on one master (node1) and on three masters with two workers
// (node2..node6), RUNS times each with the nodes reset in between, the median kept.
// Per layout: wall time, the program's own CPU time (user and system, getrusage of the
// child) and peak memory, the phases (from the arrival time of the console lines, with
// --debug), and the time in the waits the program is told to make: the agent's status
// polls (20 s for every poll after the first, from the nodes' records) and the waits on
// the cluster (the init Job, the services becoming ready). A second argument
// "timeline" also prints every console line with the second it arrived at.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "lab/e2e.h"

namespace {

// API VIP and ingress VIP of the highly available layout (the tests use .231 to .238).
constexpr const char* kApiVIP = "10.213.7.241";
constexpr const char* kIngressVIP = "10.213.7.242";
constexpr double kStatusPollSeconds = 20;

struct Figures {
  double wall = 0, cpu = 0, rssMiB = 0;
  double checks = 0;   // start to the pipeline: agent installation, node checks, work directory
  double prepare = 0;  // node preparation and kubeadm init (the init line follows both)
  double client = 0;   // the administrator's kubeconfig, its role binding, the client
  double join = 0, initJob = 0, services = 0;
  double pollWaits = 0;  // prescribed pauses between agent polls
  double clusterWaits = 0;
};

// Arrival time of the first line starting with `prefix` at or after `from`; -1 if none.
double At(const teste2e::RunResult& r, const std::string& prefix, double from = 0) {
  for (const auto& l : r.outLines)
    if (l.at >= from && l.text.rfind(prefix, 0) == 0) return l.at;
  return -1;
}

bool Measure(const teste2e::Env& env, const std::vector<const testlab::Node*>& masters,
             const std::vector<const testlab::Node*>& workers, const std::string& workdir, bool timeline,
             Figures* f) {
  std::vector<std::string> m, w;
  for (const auto* n : masters) m.push_back(n->addr);
  for (const auto* n : workers) w.push_back(n->addr);
  std::vector<std::string> extra = {"--cluster-name", "bench", "--workdir", workdir, "--debug"};
  if (masters.size() == 1) {
    extra.insert(extra.end(), {"--ha-type", "single", "--ingress-vip", kIngressVIP});
  } else {
    extra.insert(extra.end(), {"--api-endpoint", kApiVIP, "--ingress-vip", kIngressVIP});
  }
  auto r = env.Run(env.InstallArgs("cluster", m, w, extra), std::chrono::seconds(600));
  if (r.status != 0) {
    std::fprintf(stderr, "bench_install: %s\nstatus %d\n%s\n%s\n", r.commandLine.c_str(), r.status, r.out.c_str(),
                 r.err.c_str());
    return false;
  }
  if (timeline)
    for (const auto& l : r.outLines) std::printf("%8.3f %s\n", l.at, l.text.substr(0, 160).c_str());
  f->wall = r.wallSeconds;
  f->cpu = r.cpuSeconds;
  f->rssMiB = r.maxRssKiB / 1024.0;
  const double prep = At(r, "Настройка узлов");
  const double init = At(r, "Инициализация первого узла кластера", prep);
  const double join = At(r, "Добавление узлов в кластер", init);
  const double cni = At(r, "Установка CNI...", join);
  const double cniDone = At(r, "CNI успешно установлен", cni);
  const double wait = At(r, "Статус установки системных сервисов:", cniDone);
  const double done = At(r, "Кластер успешно развернут", wait);
  if (prep < 0 || init < 0 || join < 0 || cni < 0 || cniDone < 0 || wait < 0 || done < 0) {
    std::fprintf(stderr, "bench_install: a phase line is missing\n%s\n", r.out.c_str());
    return false;
  }
  f->checks = prep;
  f->prepare = init - prep;
  f->client = join - init;
  f->join = cni - join;
  f->initJob = cniDone - cni;
  f->services = done - cniDone;
  f->clusterWaits = (cniDone - cni) + (done - wait);
  // Nodes are prepared in parallel: the longest chain of pauses counts.
  int maxExtraPolls = 0;
  for (const auto* list : {&masters, &workers})
    for (const auto* n : *list) {
      int polls = 0;
      for (const auto& c : n->Calls()) polls += c.program == "ordd" && c.args.size() == 2 && c.args[1] == "status";
      maxExtraPolls = std::max(maxExtraPolls, polls - 1);
    }
  f->pollWaits = maxExtraPolls * kStatusPollSeconds;
  return true;
}

Figures Median(std::vector<Figures> runs) {
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.wall < b.wall; });
  return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  // "timeline": every console line of every run with its arrival time (profiling).
  const bool timeline = argc > 2 && std::string(argv[2]) == "timeline";
  std::string err;
  auto env = teste2e::Env::Start(6, &err);
  if (!env) {
    std::fprintf(stderr, "bench_install: %s\n", err.c_str());
    return 1;
  }
  const auto& lab = env->lab();
  struct Layout {
    std::string name;
    std::vector<const testlab::Node*> masters, workers;
  };
  const std::vector<Layout> layouts = {
      {"1+0", {&lab.node(0)}, {}},
      {"3+2", {&lab.node(1), &lab.node(2), &lab.node(3)}, {&lab.node(4), &lab.node(5)}},
  };
  std::map<std::string, std::vector<Figures>> all;
  for (int i = 0; i < runs; ++i) {
    for (const auto& l : layouts) {
      if (auto why = env->ResetNodes(); !why.empty()) {
        std::fprintf(stderr, "bench_install: reset: %s\n", why.c_str());
        return 1;
      }
      Figures f;
      if (!Measure(*env, l.masters, l.workers, env->Path("run" + std::to_string(i) + "-" + l.name), timeline, &f)) return 1;
      all[l.name].push_back(f);
    }
  }
  std::printf("%-6s %8s %6s %7s %8s %8s %9s %8s %8s %8s %8s %6s %7s\n", "layout", "wall", "ratio", "cpu", "rss",
              "checks", "prep+init", "client", "join", "initJob", "services", "polls", "waits%");
  const Figures single = Median(all["1+0"]);
  for (const auto& l : layouts) {
    const Figures f = Median(all[l.name]);
    const double waits = f.pollWaits + f.clusterWaits;
    std::printf("%-6s %7.2fs %6.2f %6.3fs %5.1fMiB %7.2fs %8.2fs %7.2fs %7.2fs %7.2fs %7.2fs %5.0fs %6.1f%%\n",
                l.name.c_str(), f.wall, f.wall / single.wall, f.cpu, f.rssMiB, f.checks, f.prepare, f.client, f.join,
                f.initJob, f.services, f.pollWaits, 100 * waits / f.wall);
  }
  std::printf("runs per layout: %d (median by wall time); waits%%: agent polls plus the init Job and the services "
              "wait, of the wall time\n",
              runs);
  std::printf("goals: 3+2 cpu < 1 s; 3+2 wall <= 1.3x 1+0\n");
  return 0;
}
