// One task per node and the queue their results come back through.
#include <exception>
#include <mutex>
#include <thread>

#include "clusterconfig/bringup.h"
#include "util/format.h"

namespace clusterconfig::bringup_detail {

namespace {

// Failures of the node tasks. It has room for one result per node, so delivering
// never waits; it is read after every task has ended.
class ResultQueue {
 public:
  // The capacity is the node count: each node yields either one task result or one launch failure,
  // so nothing is dropped.
  explicit ResultQueue(size_t capacity) : capacity_(capacity) { items_.reserve(capacity); }

  void Deliver(util::Error err) {
    // Successes are not queued, so an empty drain means no task and no launch failed.
    if (!err) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (items_.size() < capacity_) items_.push_back(std::move(err));
  }
  std::vector<util::Error> Drain() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::move(items_);
  }

 private:
  const size_t capacity_;
  std::mutex mu_;
  std::vector<util::Error> items_;
};

}  // namespace

util::Error RunNodeTasks(std::vector<nodeconfig::ClusterNode> nodes,
                         const std::function<util::Error(nodeconfig::ClusterNode&)>& task) {
  ResultQueue results(nodes.size());
  std::vector<std::thread> running;
  running.reserve(nodes.size());
  for (auto& node : nodes) {
    // The thread holds references to node, task and results; they stay valid because nodes is
    // never resized and every thread is joined before this function returns.
    auto run = [&results, &task, &node] {
      try {
        results.Deliver(task(node));
      } catch (const std::exception& e) {
        results.Deliver(util::Errorf("ошибка выполнения задачи на узле %s: %s", node.Hostname, e.what()));
      }
    };
    try {
      running.emplace_back(run);
    } catch (const std::system_error& e) {
      // A thread that cannot start is recorded as that node's failure, and the other nodes still
      // run.
      results.Deliver(util::Errorf("не удалось запустить задачу для узла %s: %s", node.Hostname, e.what()));
    }
  }
  // Joining before Drain makes the drain see every delivered result.
  for (auto& t : running) t.join();
  return util::Error::List(results.Drain());
}

std::string ResultLine(const std::string& hostname, bool ok) {
  return util::Sprintf("%-30s%-10s", hostname, ok ? "успешно" : "ошибка");
}

void Info(const Cluster& c, std::string_view msg, const LogFields& fields) {
  if (c.LoggerProxy) c.LoggerProxy->Info(msg, fields);
}

void Debug(const Cluster& c, std::string_view msg, const LogFields& fields) {
  if (c.LoggerProxy) c.LoggerProxy->Debug(msg, fields);
}

// Debug output counts as on only for a debug logger that is not quiet.
bool DebugOn(const Cluster& c) { return c.LoggerProxy && c.LoggerProxy->IsDebug() && !c.LoggerProxy->IsQuiet(); }

}  // namespace clusterconfig::bringup_detail
