// Bring-up benchmark on the lab: one master, three masters with two workers, three
// masters with seventeen workers, one lab of twenty nodes for all. Per layout: the wall
// time of each phase (prepare, init, join, init Job, services), the ratio of the total
// to the single-node bring-up, and this process's CPU time (user + system) per node
// spent in the bring-up steps; then the CPU time of the whole machine per phase (the lab's
// sshd, sudo and stand-ins share its cores with this process) and how busy the cores
// were; at the end this process's peak memory.
// Usage: bench_bringup [RUNS=1 [M+W...]]   (each layout RUNS times, the run of median total
// kept; the layouts 1+0 3+2 3+17 unless given, the first one being the reference)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "clusterconfig/bringup_lab.h"

namespace {

const std::vector<std::string> kPhases = {"prepare", "init", "join", "init Job", "services"};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Seconds the whole machine spent busy (every CPU, /proc/stat), to see what the lab's
// processes cost besides this one.
double MachineBusySeconds() {
  std::FILE* f = std::fopen("/proc/stat", "r");
  if (!f) return 0;
  unsigned long long user = 0, nice = 0, sys = 0, idle = 0, iowait = 0, irq = 0, softirq = 0;
  const int got = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &sys, &idle, &iowait, &irq,
                              &softirq);
  std::fclose(f);
  if (got != 7) return 0;
  return static_cast<double>(user + nice + sys + irq + softirq) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string LayoutName(const std::pair<int, int>& layout) {
  return std::to_string(layout.first) + "+" + std::to_string(layout.second);
}

struct Result {
  std::map<std::string, double> phase;
  std::map<std::string, double> busy;
  double total = 0, cpu = 0;
  int nodes = 0;
};

bool RunOnce(const testlab::Lab& lab, int masters, int workers, const std::string& workBase, Result* r) {
  bringuplab::Layout l;
  for (int i = 0; i < masters + workers; ++i) (i < masters ? l.masters : l.workers).push_back(&lab.node(i));
  if (masters > 1) l.apiVIP = "10.213.7.233";
  l.ingressVIP = "10.213.7.234";
  l.workBase = workBase;
  for (int i = 0; i < masters + workers; ++i)
    if (auto err = bringuplab::ResetNode(lab.node(i))) {
      std::fprintf(stderr, "%s\n", err.message().c_str());
      return false;
    }
  std::FILE* sink = std::fopen("/dev/null", "w");
  auto c = bringuplab::MakeCluster(lab, l, sink);
  if (!c) {
    std::fprintf(stderr, "bench_bringup: %s\n", c.error().message().c_str());
    std::fclose(sink);
    return false;
  }
  bringuplab::Fast fast(sink);
  r->nodes = masters + workers;
  std::string failed;
  // The record's own operations (the work directory's files) come before the clock.
  auto steps = bringuplab::Steps(*c, fast);
  util::Error err = bringuplab::RunSteps(bringuplab::Until(steps, "SaveHAProxyConfig"), &failed);
  const double cpu0 = CpuSeconds();
  double busy = MachineBusySeconds();
  if (!err)
    err = bringuplab::RunSteps(bringuplab::After(steps, "SaveHAProxyConfig"), &failed,
                               [&](const bringuplab::Step& s, double seconds) {
                                 r->phase[s.phase] += seconds;
                                 r->total += seconds;
                                 const double now = MachineBusySeconds();
                                 r->busy[s.phase] += now - busy;
                                 busy = now;
                               });
  r->cpu = CpuSeconds() - cpu0;
  std::fclose(sink);
  if (err) {
    std::fprintf(stderr, "bench_bringup: %s: %s\n", failed.c_str(), err.message().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  std::vector<std::pair<int, int>> layouts = {{1, 0}, {3, 2}, {3, 17}};
  if (argc > 2) {
    layouts.clear();
    for (int i = 2; i < argc; ++i) {
      int m = 0, w = 0;
      if (std::sscanf(argv[i], "%d+%d", &m, &w) != 2 || m < 1 || w < 0 || m + w > 20) {
        std::fprintf(stderr, "bench_bringup: layout M+W of at most 20 nodes: %s\n", argv[i]);
        return 2;
      }
      layouts.emplace_back(m, w);
    }
  }
  int largest = 0;
  for (const auto& [m, w] : layouts) largest = std::max(largest, m + w);
  if (!testlab::Lab::Unavailable().empty()) {
    std::fprintf(stderr, "bench_bringup: %s\n", testlab::Lab::Unavailable().c_str());
    return 2;
  }
  std::string error;
  auto lab = testlab::Lab::Start(argc > 2 ? largest : 20, &error);
  if (!lab) {
    std::fprintf(stderr, "bench_bringup: %s\n", error.c_str());
    return 2;
  }
  char tmpl[] = "/tmp/bench-bringup-XXXXXX";
  const std::string work = mkdtemp(tmpl);

  std::vector<Result> kept;
  int dir = 0;
  for (const auto& [masters, workers] : layouts) {
    std::vector<Result> all;
    for (int i = 0; i < runs; ++i) {
      Result r;
      const std::string base = work + "/run" + std::to_string(++dir);
      std::filesystem::create_directories(base);
      if (!RunOnce(*lab, masters, workers, base, &r)) return 1;
      all.push_back(r);
    }
    std::sort(all.begin(), all.end(), [](const Result& a, const Result& b) { return a.total < b.total; });
    kept.push_back(all[all.size() / 2]);
  }
  std::filesystem::remove_all(work);

  std::printf("%-8s", "layout");
  for (const auto& p : kPhases) std::printf("%10s", p.c_str());
  std::printf("%10s%8s%12s%10s\n", "total s", "ratio", "cpu/node s", "ratio");
  const Result& one = kept[0];
  const double oneCpu = one.cpu / one.nodes;
  for (size_t i = 0; i < kept.size(); ++i) {
    const Result& r = kept[i];
    const std::string name = LayoutName(layouts[i]);
    std::printf("%-8s", name.c_str());
    for (const auto& p : kPhases) std::printf("%10.2f", r.phase.count(p) ? r.phase.at(p) : 0.0);
    const double cpuPerNode = r.cpu / r.nodes;
    std::printf("%10.2f%8.2f%12.3f%10.2f\n", r.total, r.total / one.total, cpuPerNode, cpuPerNode / oneCpu);
  }
  // Where the wall time went: a phase whose cores were nearly always busy waited on the
  // machine, not on another node's task.
  const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("machine CPU busy s (every process), and %% of %ld cores over the phase:\n%-8s", cores, "layout");
  for (const auto& p : kPhases) std::printf("%16s", p.c_str());
  std::printf("%16s\n", "total");
  for (size_t i = 0; i < kept.size(); ++i) {
    const std::string name = LayoutName(layouts[i]);
    std::printf("%-8s", name.c_str());
    double sum = 0;
    auto cell = [&](double busy, double wall) {
      std::printf("%9.2f (%3.0f%%)", busy, wall > 0 ? 100.0 * busy / (static_cast<double>(cores) * wall) : 0.0);
    };
    for (const auto& p : kPhases) {
      const double b = kept[i].busy.count(p) ? kept[i].busy.at(p) : 0.0;
      sum += b;
      cell(b, kept[i].phase.count(p) ? kept[i].phase.at(p) : 0.0);
    }
    cell(sum, kept[i].total);
    std::printf("\n");
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("peak memory (ru_maxrss): %ld KiB; runs per layout: %d\n", u.ru_maxrss, runs);
  if (argc <= 2)
    std::printf("goals: 3+2 wall ratio <= 1.30: %s; 3+17 cpu/node ratio <= 1.20: %s\n",
                kept[1].total / one.total <= 1.3 ? "yes" : "NO",
                (kept[2].cpu / kept[2].nodes) / oneCpu <= 1.2 ? "yes" : "NO");
  return 0;
}
