// Small TCP servers on loopback for tests of host access under faults:
//   DelayProxy    relays connections to a lab node's sshd, holding every chunk for a
//                 fixed time in each direction (a slow link: this kernel has no netem);
//   GarbageServer answers every connection with bytes that are no SSH banner and hangs up.
// Both run on a thread of their own, stop at destruction and after their lifetime.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testlab {

class DelayProxy {
 public:
  // Listens on 127.0.0.1 (a port the system picks) and connects each client to
  // target:targetPort. nullptr and *error when the listener cannot be set up.
  static std::unique_ptr<DelayProxy> Start(const std::string& target, int targetPort, std::chrono::milliseconds delay,
                                           std::chrono::seconds lifetime, std::string* error);
  // The same relay inside the network namespace `netns` (a name under /run/netns):
  // listens there on listenAddr:listenPort and connects there to target:targetPort.
  // With a lab started for relays (sshd on the node's loopback), listening on the
  // node's own address and port 22 puts the slow link in front of its SSH server.
  static std::unique_ptr<DelayProxy> StartInNamespace(const std::string& netns, const std::string& listenAddr,
                                                      int listenPort, const std::string& target, int targetPort,
                                                      std::chrono::milliseconds delay, std::chrono::seconds lifetime,
                                                      std::string* error);
  ~DelayProxy();
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  int port() const { return port_; }
  int connections() const { return connections_.load(); }
  // When each connection was accepted, in order.
  std::vector<std::chrono::steady_clock::time_point> acceptTimes() const {
    std::lock_guard<std::mutex> l(mu_);
    return acceptTimes_;
  }
  // Holds every later chunk for `delay` each way (connections already open included).
  void SetDelay(std::chrono::milliseconds delay) { delayMs_ = delay.count(); }

 private:
  DelayProxy() = default;
  void Loop();

  std::string target_;
  int targetPort_ = 0;
  std::atomic<long long> delayMs_{0};
  std::chrono::steady_clock::time_point end_;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> connections_{0};
  mutable std::mutex mu_;
  std::vector<std::chrono::steady_clock::time_point> acceptTimes_;
  std::thread thread_;
};

class GarbageServer {
 public:
  // Listens on 127.0.0.1; each client gets `bytes` random bytes, then the connection closes.
  static std::unique_ptr<GarbageServer> Start(size_t bytes, std::chrono::seconds lifetime, std::string* error);
  ~GarbageServer();
  GarbageServer(const GarbageServer&) = delete;
  GarbageServer& operator=(const GarbageServer&) = delete;

  int port() const { return port_; }
  int served() const { return served_.load(); }
  // Failures of the server's own calls (accept, write, close): a descriptor of the
  // server closed by someone else shows here.
  int failures() const { return failures_.load(); }

 private:
  GarbageServer() = default;
  void Loop();

  size_t bytes_ = 0;
  std::chrono::steady_clock::time_point end_;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> served_{0};
  std::atomic<int> failures_{0};
  std::thread thread_;
};

}  // namespace testlab
