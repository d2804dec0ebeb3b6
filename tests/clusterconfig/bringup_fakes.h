// Hosts and cluster records for the bring-up tests: the scripted host of the node
// tests made safe for concurrent node tasks, with slow commands and failing reads.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clusterconfig/cluster.h"
#include "nodeconfig/fake_host.h"

namespace bringuptest {

// A HostExec that runs every call under one mutex around a single FakeHost, so node tasks on
// several threads can share scripted replies, the command log and the file map. Delays, read
// failures and the list of reads are kept beside it.
class SharedHost : public hostinterface::HostExec {
 public:
  explicit SharedHost(const std::string& addr) : inner_(addr) {}

  // Answers to commands starting with prefix, one per call, the last one repeating.
  void OnEach(const std::string& prefix, std::vector<testing_nodes::FakeHost::Reply> replies) {
    std::lock_guard<std::mutex> lock(mu_);
    // Each prefix gets a list of replies that answers matching commands one per call, the last one
    // repeating.
    inner_.On(prefix, std::move(replies));
  }
  // Because this is a one-reply OnEach, that reply answers every matching command.
  void On(const std::string& prefix, testing_nodes::FakeHost::Reply reply) { OnEach(prefix, {std::move(reply)}); }
  // Commands starting with prefix take this long (outside the host's lock, so that
  // concurrent callers really overlap).
  void Delay(const std::string& prefix, std::chrono::milliseconds d) {
    std::lock_guard<std::mutex> lock(mu_);
    // A second Delay for the same prefix replaces the first. Different prefixes that all start one
    // command add up in DelayFor.
    delays_[prefix] = d;
  }
  void PutFile(const std::string& path, const std::string& content) {
    std::lock_guard<std::mutex> lock(mu_);
    // The file goes straight into the inner file map with mode 0600 and never passes through
    // WriteFile. It stands for a file already on the host.
    inner_.files[path] = {content, 0600, true};
  }
  void FailRead(const std::string& path, const std::string& error) {
    std::lock_guard<std::mutex> lock(mu_);
    // Errors are keyed by path, so a second FailRead for the same path replaces the first message.
    readErrors_[path] = error;
  }
  void FailWrites(const std::string& error) {
    std::lock_guard<std::mutex> lock(mu_);
    inner_.FailWrites(error);
  }

  // Read after the tasks ended.
  std::vector<std::string> Commands() const {
    std::lock_guard<std::mutex> lock(mu_);
    // The caller gets a copy taken under the lock, so its vector does not change while tasks still
    // run.
    return inner_.commands;
  }
  int Count(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mu_);
    return inner_.Count(prefix);
  }
  std::map<std::string, testing_nodes::FakeHost::Written> Files() const {
    std::lock_guard<std::mutex> lock(mu_);
    return inner_.files;
  }
  std::vector<std::string> Written() const {
    std::lock_guard<std::mutex> lock(mu_);
    return inner_.writeOrder;
  }
  std::vector<std::string> Reads() const {
    std::lock_guard<std::mutex> lock(mu_);
    // Paths are kept in call order, and failed reads are included, since the path is recorded
    // before the error check.
    return reads_;
  }

  util::Error CheckDirectoryExist(const util::Context& ctx, bool asRoot, const std::string& path) override {
    std::lock_guard<std::mutex> lock(mu_);
    return inner_.CheckDirectoryExist(ctx, asRoot, path);
  }
  util::Error CheckFileExist(const util::Context& ctx, bool asRoot, const std::string& path) override {
    std::lock_guard<std::mutex> lock(mu_);
    return inner_.CheckFileExist(ctx, asRoot, path);
  }
  hostinterface::ExecResult ExecuteShellCommand(const util::Context& ctx, const std::string& command) override {
    // All four exec entry points funnel into ExecuteShellCommandsWithEnvVars, so delays and
    // locking work the same whatever form the caller uses.
    return ExecuteShellCommandsWithEnvVars(ctx, {command}, {});
  }
  hostinterface::ExecResult ExecuteShellCommandWithEnvVars(const util::Context& ctx, const std::string& command,
                                                           const hostinterface::Env& env) override {
    return ExecuteShellCommandsWithEnvVars(ctx, {command}, env);
  }
  hostinterface::ExecResult ExecuteShellCommands(const util::Context& ctx,
                                                 const std::vector<std::string>& commands) override {
    return ExecuteShellCommandsWithEnvVars(ctx, commands, {});
  }
  hostinterface::ExecResult ExecuteShellCommandsWithEnvVars(const util::Context& ctx,
                                                            const std::vector<std::string>& commands,
                                                            const hostinterface::Env& env) override {
    // DelayFor locks only to sum the delays, and the sleep happens after it returns. Sleeping
    // while holding mu_ would make concurrent callers wait one after another, and the timing check
    // of the parallel join test would fail.
    std::this_thread::sleep_for(DelayFor(commands));
    std::lock_guard<std::mutex> lock(mu_);
    return inner_.ExecuteShellCommandsWithEnvVars(ctx, commands, env);
  }
  std::string GetManagementAddr() const override { return inner_.GetManagementAddr(); }
  // The host always reports that it is not root.
  bool IsRoot() const override { return false; }
  util::Expected<std::string> ReadFile(const util::Context& ctx, bool asRoot, const std::string& path) override {
    std::lock_guard<std::mutex> lock(mu_);
    reads_.push_back(path);
    // A scripted error wins over any content PutFile gave the path.
    if (auto it = readErrors_.find(path); it != readErrors_.end()) return util::Error::New(it->second);
    return inner_.ReadFile(ctx, asRoot, path);
  }
  util::Error WriteFile(const util::Context& ctx, bool asRoot, std::istream& source, const std::string& path,
                        mode_t mode) override {
    std::lock_guard<std::mutex> lock(mu_);
    return inner_.WriteFile(ctx, asRoot, source, path, mode);
  }

 private:
  // The delay of every prefix that starts each command is summed. For example, delays {"sudo":
  // 100ms, "sudo /usr": 50ms} and commands {"sudo /usr/bin/x", "ls"} give 150ms, because the first
  // command matches both prefixes and the second matches none.
  std::chrono::milliseconds DelayFor(const std::vector<std::string>& commands) {
    std::lock_guard<std::mutex> lock(mu_);
    std::chrono::milliseconds total(0);
    for (const auto& c : commands)
      for (const auto& [prefix, d] : delays_)
        if (c.rfind(prefix, 0) == 0) total += d;
    return total;
  }

  // The mutex is mutable so the const readers can lock it too.
  mutable std::mutex mu_;
  testing_nodes::FakeHost inner_;
  std::map<std::string, std::chrono::milliseconds> delays_;
  std::map<std::string, std::string> readErrors_;
  std::vector<std::string> reads_;
};

// A node with its facts and its own scripted host.
inline nodeconfig::ClusterNode Node(const std::string& type, const std::string& hostname, const std::string& addr,
                                    const std::shared_ptr<SharedHost>& host,
                                    const std::string& state = nodeconfig::NodeStateNotInCluster) {
  // Every node gets the same fixed OS, release, kernel, interface and machine ID. Only type,
  // state, hostname, address and executor differ between nodes.
  nodeconfig::ClusterNode n(type, state, host);
  n.Hostname = hostname;
  n.OperatingSystem = "ubuntu";
  n.OperatingSystemRelease = "22.04";
  n.KernelVersion = "5.15.0-91-generic";
  n.EthernetInterface = "eth0";
  n.MachineID = "0123456789abcdef0123456789abcdef";
  // The fixture passes the host's own management address, so the node's IPv4 and its executor
  // agree.
  n.IPv4.Address = nodeconfig::IPv4Net::ParseDotted(addr);
  return n;
}

// Everything the logger writes, read back from a memory stream.
class CapturedLog {
 public:
  // The stream from open_memstream grows buf_ as it is written. buf_ and size_ are only brought up
  // to date by fflush or fclose, which is why Mark and Text flush first.
  CapturedLog() { out_ = open_memstream(&buf_, &size_); }
  ~CapturedLog() {
    // The stream is closed before buf_ is freed, because fclose stores the final buffer pointer
    // into buf_.
    if (out_) std::fclose(out_);
    std::free(buf_);
  }
  // A copy would share the same stream and buffer, and both copies would free them.
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;
  std::FILE* File() const { return out_; }
  // Later calls of Text and Lines see only what is written from now on.
  void Mark() {
    std::fflush(out_);
    // mark_ is a byte offset into buf_, taken after flushing so it counts everything written so
    // far.
    mark_ = size_;
  }
  std::string Text() {
    std::fflush(out_);
    // For example, with 10 bytes written, then Mark, then 5 more bytes, Text returns bytes 10 to
    // 14.
    return std::string(buf_ + mark_, size_ - mark_);
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::string text = Text();
    size_t start = 0;
    // The text is split on '\n'. "a\nb" and "a\nb\n" both give {"a","b"}, because a trailing
    // newline adds no empty line. "a\n\nb" gives {"a","","b"}.
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

 private:
  char* buf_ = nullptr;
  size_t size_ = 0;
  size_t mark_ = 0;
  std::FILE* out_ = nullptr;
};

}  // namespace bringuptest
