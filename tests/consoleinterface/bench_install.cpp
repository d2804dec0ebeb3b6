// Driver of `scripts/bench_bringup.sh --install`: whole runs of the built program on the lab.
//
//   bench_install [RUNS]                 one lab of six nodes, `install cluster` on one master
//                                        (node1) and on three masters with two workers
//                                        (node2..node6), RUNS times each with the nodes reset in
//                                        between, the median kept
//   bench_install [RUNS] --nodes N       one lab of N nodes: three masters and N-3 workers (one
//                                        master when N < 4); the steps' table, then the line
//                                        "result: nodes=N wall_s=… cpu_s=… cpu_per_node_s=…
//                                        peak_rss_kib=… max_threads=… max_fds=… failed=0"
//   bench_install [RUNS] --rtt MS        one lab of six nodes whose SSH servers sit behind a
//                                        relay each: 1+0 and 3+2 with the relay holding nothing,
//                                        then holding every chunk MS/2 each way; the extra wall
//                                        time over the round trip (round trips on the critical
//                                        path) and the SSH connections each step opened per node
//   ... timeline                         also every console line with the second it arrived at
//
// Per run: wall time, the program's own CPU time (user and system, getrusage of the child),
// peak memory, the most threads and open descriptors it held (/proc/PID/status and
// /proc/PID/fd sampled every 20 ms), the steps (from the arrival time of the console lines,
// with --debug), and the time in the waits the program is told to make: the agent's status
// polls (20 s for every poll after the first, from the nodes' records) and the waits on
// the cluster (the init Job, the services becoming ready).
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "lab/e2e.h"
#include "lab/tcp_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

// API VIP and ingress VIP of the highly available layout (the tests use .231 to .238).
constexpr const char* kApiVIP = "10.213.7.241";
constexpr const char* kIngressVIP = "10.213.7.242";
constexpr double kStatusPollSeconds = 20;

// The steps of the flow, in order, each starting at its console line.
struct Step {
  const char* name;
  const char* line;  // prefix of the line that ends the step before it
};
const std::vector<Step> kSteps = {
    {"checks", "Настройка узлов"},                              // agent, checks, work directory
    {"prep+init", "Инициализация первого узла кластера"},        // node preparation, kubeadm init
    {"client", "Добавление узлов в кластер"},                    // kubeconfig, role binding, client
    {"join", "Установка CNI..."},                                // joins, labels and taints
    {"initJob", "CNI успешно установлен"},                       // the init Job
    {"services", "Статус установки системных сервисов:"},        // VIP, services described
    {"wait", "Кластер успешно развернут"},                       // critical services ready
};

struct Figures {
  double wall = 0, cpu = 0;
  long rssKiB = 0;
  int maxThreads = 0, maxFds = 0;
  double maxFdsAt = 0;           // when the most descriptors were open
  std::vector<double> stepEnds;  // seconds after the start at which each step ended
  double pollWaits = 0;          // prescribed pauses between agent polls
  double clusterWaits = 0;       // the init Job and the wait for the services
  std::vector<int> connections;  // SSH connections per step, all nodes (relay runs)
  double Step(size_t i) const { return stepEnds[i] - (i == 0 ? 0 : stepEnds[i - 1]); }
};

// Arrival time of the first line starting with `prefix` at or after `from`; -1 if none.
double At(const teste2e::RunResult& r, const std::string& prefix, double from = 0) {
  for (const auto& l : r.outLines)
    if (l.at >= from && l.text.rfind(prefix, 0) == 0) return l.at;
  return -1;
}

// Samples a running process's thread and descriptor counts until stopped.
class Sampler {
 public:
  ~Sampler() { Stop(); }
  void Watch(pid_t pid) {
    if (thread_.joinable()) return;
    thread_ = std::thread([this, pid] {
      const std::string proc = "/proc/" + std::to_string(pid);
      while (!stop_) {
        std::ifstream status(proc + "/status");
        std::string line;
        while (std::getline(status, line))
          if (line.rfind("Threads:", 0) == 0) maxThreads_ = std::max(maxThreads_.load(), std::atoi(line.c_str() + 8));
        if (DIR* d = ::opendir((proc + "/fd").c_str())) {
          int n = 0;
          while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
          ::closedir(d);
          if (n > maxFds_) {
            maxFds_ = n;
            maxFdsAt_ = std::chrono::duration<double>(Clock::now() - start_).count();
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int maxThreads() const { return maxThreads_; }
  int maxFds() const { return maxFds_; }
  double maxFdsAt() const { return maxFdsAt_; }  // seconds after the sampler was made

 private:
  const Clock::time_point start_ = Clock::now();
  std::atomic<double> maxFdsAt_{0};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> maxThreads_{0}, maxFds_{0};
};

using Relays = std::vector<std::unique_ptr<testlab::DelayProxy>>;

bool Measure(const teste2e::Env& env, const std::vector<const testlab::Node*>& masters,
             const std::vector<const testlab::Node*>& workers, const std::string& workdir, bool timeline,
             const Relays& relays, Figures* f) {
  std::vector<std::string> m, w;
  for (const auto* n : masters) m.push_back(n->addr);
  for (const auto* n : workers) w.push_back(n->addr);
  std::vector<std::string> extra = {"--cluster-name", "bench", "--workdir", workdir, "--debug"};
  if (masters.size() == 1) {
    extra.insert(extra.end(), {"--ha-type", "single", "--ingress-vip", kIngressVIP});
  } else {
    extra.insert(extra.end(), {"--api-endpoint", kApiVIP, "--ingress-vip", kIngressVIP});
  }
  Sampler sampler;
  const auto start = Clock::now();
  auto r = env.Run(env.InstallArgs("cluster", m, w, extra), std::chrono::seconds(1800),
                   [&sampler](pid_t pid, const teste2e::RunResult::Line&) { sampler.Watch(pid); });
  sampler.Stop();
  if (timeline)
    for (const auto& l : r.outLines) std::printf("%8.3f %s\n", l.at, l.text.substr(0, 160).c_str());
  if (r.status != 0) {
    std::fprintf(stderr, "bench_install: %s\nstatus %d\n%s\n%s\n", r.commandLine.c_str(), r.status,
                 r.out.substr(r.out.size() > 20000 ? r.out.size() - 20000 : 0).c_str(), r.err.c_str());
    return false;
  }
  f->wall = r.wallSeconds;
  f->cpu = r.cpuSeconds;
  f->rssKiB = r.maxRssKiB;
  f->maxThreads = sampler.maxThreads();
  f->maxFds = sampler.maxFds();
  f->maxFdsAt = sampler.maxFdsAt();
  double from = 0;
  for (const auto& s : kSteps) {
    from = At(r, s.line, from);
    if (from < 0) {
      std::fprintf(stderr, "bench_install: no line \"%s\"\n%s\n", s.line, r.out.c_str());
      return false;
    }
    f->stepEnds.push_back(from);
  }
  f->clusterWaits = f->Step(4) + f->Step(6);
  // Nodes are prepared in parallel: the longest chain of pauses counts.
  int maxExtraPolls = 0;
  for (const auto* list : {&masters, &workers})
    for (const auto* n : *list) {
      int polls = 0;
      for (const auto& c : n->Calls()) polls += c.program == "ordd" && c.args.size() == 2 && c.args[1] == "status";
      maxExtraPolls = std::max(maxExtraPolls, polls - 1);
    }
  f->pollWaits = maxExtraPolls * kStatusPollSeconds;
  // Connections the relays accepted during each step, of the nodes of this layout.
  f->connections.assign(kSteps.size(), 0);
  for (const auto* list : {&masters, &workers})
    for (const auto* n : *list)
      for (size_t i = 0; i < relays.size(); ++i) {
        if (&env.lab().node(static_cast<int>(i)) != n || !relays[i]) continue;
        for (auto t : relays[i]->acceptTimes()) {
          const double at = std::chrono::duration<double>(t - start).count();
          if (at < 0) continue;
          size_t s = 0;
          while (s + 1 < kSteps.size() && at > f->stepEnds[s]) ++s;
          ++f->connections[s];
        }
      }
  return true;
}

Figures Median(std::vector<Figures> runs) {
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.wall < b.wall; });
  return runs[runs.size() / 2];
}

struct Layout {
  std::string name;
  std::vector<const testlab::Node*> masters, workers;
  size_t nodes() const { return masters.size() + workers.size(); }
};

// Runs each layout RUNS times (nodes reset before each run); the figures of every run by layout.
bool RunLayouts(const teste2e::Env& env, const std::vector<Layout>& layouts, int runs, const std::string& tag,
                bool timeline, const Relays& relays, std::map<std::string, std::vector<Figures>>* all) {
  for (int i = 0; i < runs; ++i)
    for (const auto& l : layouts) {
      if (auto why = env.ResetNodes(); !why.empty()) {
        std::fprintf(stderr, "bench_install: reset: %s\n", why.c_str());
        return false;
      }
      Figures f;
      if (!Measure(env, l.masters, l.workers, env.Path("run" + tag + std::to_string(i) + "-" + l.name), timeline,
                   relays, &f))
        return false;
      (*all)[l.name].push_back(f);
    }
  return true;
}

void PrintHeader() {
  std::printf("%-8s %8s %8s %8s %7s %5s", "layout", "wall", "cpu", "rss", "threads", "fds");
  for (const auto& s : kSteps) std::printf(" %9s", s.name);
  std::printf(" %6s %7s\n", "polls", "waits%");
}

void PrintRow(const std::string& name, const Figures& f) {
  std::printf("%-8s %7.2fs %7.3fs %5.1fMiB %7d %5d", name.c_str(), f.wall, f.cpu, f.rssKiB / 1024.0, f.maxThreads,
              f.maxFds);
  for (size_t i = 0; i < kSteps.size(); ++i) std::printf(" %8.2fs", f.Step(i));
  std::printf(" %5.0fs %6.1f%%  (most descriptors at %.1fs)\n", f.pollWaits,
              100 * (f.pollWaits + f.clusterWaits) / f.wall, f.maxFdsAt);
}

std::unique_ptr<teste2e::Env> StartEnv(int nodes, bool relayReady) {
  std::string err;
  teste2e::EnvOptions options;
  options.sshdOnLoopback = relayReady;
  auto env = teste2e::Env::Start(nodes, &err, options);
  if (!env) std::fprintf(stderr, "bench_install: %s\n", err.c_str());
  return env;
}

int Layouts(int runs, bool timeline) {
  auto env = StartEnv(6, false);
  if (!env) return 1;
  const auto& lab = env->lab();
  const std::vector<Layout> layouts = {
      {"1+0", {&lab.node(0)}, {}},
      {"3+2", {&lab.node(1), &lab.node(2), &lab.node(3)}, {&lab.node(4), &lab.node(5)}},
  };
  std::map<std::string, std::vector<Figures>> all;
  if (!RunLayouts(*env, layouts, runs, "", timeline, {}, &all)) return 1;
  PrintHeader();
  const Figures single = Median(all["1+0"]);
  for (const auto& l : layouts) PrintRow(l.name, Median(all[l.name]));
  std::printf("3+2 wall / 1+0 wall: %.2f\n", Median(all["3+2"]).wall / single.wall);
  std::printf("runs per layout: %d (median by wall time); waits%%: agent polls plus the init Job and the services "
              "wait, of the wall time\n",
              runs);
  return 0;
}

int Nodes(int runs, int n, bool timeline) {
  auto env = StartEnv(n, false);
  if (!env) return 1;
  const auto& lab = env->lab();
  Layout l{std::to_string(n < 4 ? 1 : 3) + "+" + std::to_string(n < 4 ? 0 : n - 3), {}, {}};
  for (int i = 0; i < (n < 4 ? 1 : n); ++i) (i < 3 ? l.masters : l.workers).push_back(&lab.node(i));
  std::map<std::string, std::vector<Figures>> all;
  const bool ok = RunLayouts(*env, {l}, runs, "", timeline, {}, &all);
  if (ok) {
    PrintHeader();
    for (const auto& f : all[l.name]) PrintRow(l.name, f);
  }
  const Figures f = ok ? Median(all[l.name]) : Figures{};
  const double nodeAfterNode = ok ? f.Step(0) : 0;  // the agent install and the checks, one node at a time
  if (ok)
    std::printf("node-after-node steps (agent install, checks): %.2fs, %.1f%% of the wall time\n", nodeAfterNode,
                100 * nodeAfterNode / f.wall);
  std::printf("result: nodes=%zu wall_s=%.2f cpu_s=%.3f cpu_per_node_s=%.4f peak_rss_kib=%ld max_threads=%d "
              "max_fds=%d failed=%d\n",
              l.nodes(), f.wall, f.cpu, f.cpu / double(l.nodes()), f.rssKiB, f.maxThreads, f.maxFds, ok ? 0 : 1);
  return ok ? 0 : 1;
}

int RoundTrips(int runs, int rttMs, bool timeline) {
  auto env = StartEnv(6, true);
  if (!env) return 1;
  const auto& lab = env->lab();
  Relays relays;
  for (int i = 0; i < 6; ++i) {
    std::string err;
    const auto& n = lab.node(i);
    relays.push_back(testlab::DelayProxy::StartInNamespace(n.netns, n.addr, 22, "127.0.0.1", 22,
                                                           std::chrono::milliseconds(0), std::chrono::hours(6), &err));
    if (!relays.back()) {
      std::fprintf(stderr, "bench_install: relay of %s: %s\n", n.name.c_str(), err.c_str());
      return 1;
    }
  }
  const std::vector<Layout> layouts = {
      {"1+0", {&lab.node(0)}, {}},
      {"3+2", {&lab.node(1), &lab.node(2), &lab.node(3)}, {&lab.node(4), &lab.node(5)}},
  };
  std::map<std::string, std::vector<Figures>> base, slow;
  if (!RunLayouts(*env, layouts, runs, "base", timeline, relays, &base)) return 1;
  for (auto& r : relays) r->SetDelay(std::chrono::milliseconds(rttMs / 2));
  const bool ok = RunLayouts(*env, layouts, runs, "rtt", timeline, relays, &slow);
  PrintHeader();
  for (const auto& l : layouts) {
    PrintRow(l.name + "@0", Median(base[l.name]));
    if (ok) PrintRow(l.name + "@" + std::to_string(rttMs), Median(slow[l.name]));
  }
  if (!ok) {
    std::printf("result: rtt_ms=%d failed=1\n", rttMs);
    return 1;
  }
  const double rtt = rttMs / 1000.0;
  std::printf("\nround trips on the critical path (extra wall time / %d ms), per step:\n", rttMs);
  std::printf("%-8s %9s", "layout", "total");
  for (const auto& s : kSteps) std::printf(" %9s", s.name);
  std::printf("\n");
  for (const auto& l : layouts) {
    const Figures b = Median(base[l.name]), s = Median(slow[l.name]);
    std::printf("%-8s %9.1f", l.name.c_str(), (s.wall - b.wall) / rtt);
    for (size_t i = 0; i < kSteps.size(); ++i) std::printf(" %9.1f", (s.Step(i) - b.Step(i)) / rtt);
    std::printf("\n");
  }
  std::printf("\nSSH connections per node, per step (the run at no delay):\n%-8s", "layout");
  for (const auto& s : kSteps) std::printf(" %9s", s.name);
  std::printf(" %9s\n", "all");
  for (const auto& l : layouts) {
    const Figures b = Median(base[l.name]);
    std::printf("%-8s", l.name.c_str());
    int total = 0;
    for (int c : b.connections) {
      std::printf(" %9.1f", double(c) / double(l.nodes()));
      total += c;
    }
    std::printf(" %9.1f\n", double(total) / double(l.nodes()));
  }
  for (const auto& l : layouts)
    std::printf("result: layout=%s rtt_ms=%d wall0_s=%.2f wall_s=%.2f round_trips=%.1f failed=0\n", l.name.c_str(),
                rttMs, Median(base[l.name]).wall, Median(slow[l.name]).wall,
                (Median(slow[l.name]).wall - Median(base[l.name]).wall) / rtt);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 1, nodes = 0, rtt = -1;
  bool timeline = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "timeline") {
      timeline = true;
    } else if (a == "--nodes" && i + 1 < argc) {
      nodes = std::atoi(argv[++i]);
    } else if (a == "--rtt" && i + 1 < argc) {
      rtt = std::atoi(argv[++i]);
    } else if (!a.empty() && std::strspn(a.c_str(), "0123456789") == a.size()) {
      runs = std::max(1, std::atoi(a.c_str()));
    } else {
      std::fprintf(stderr, "usage: bench_install [RUNS] [--nodes N | --rtt MS] [timeline]\n");
      return 2;
    }
  }
  if (nodes < 0 || nodes > 189 || (nodes == 0 && argc > 1 && rtt < 0 && std::string(argv[1]) == "--nodes")) {
    std::fprintf(stderr, "bench_install: --nodes takes 1 to 189\n");
    return 2;
  }
  if (rtt >= 0) return RoundTrips(runs, rtt, timeline);
  if (nodes > 0) return Nodes(runs, nodes, timeline);
  return Layouts(runs, timeline);
}
