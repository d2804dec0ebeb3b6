// Starts tests/lab/https_fixture.py (a local HTTPS server with a self-signed
// certificate) for a test and stops it when the object goes away.
//
//   std::string err;
//   auto srv = testlab::HttpsFixture::ServeScript(
//       R"({"routes": {"/versions.json": {"json": ["1.0"]}}})", &err);
//   ASSERT_TRUE(srv) << err;
//   Get(srv->Url("/versions.json")) ... srv->HostPort() is "127.0.0.1:<port>".
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef ORDCTL_SOURCE_DIR
#error "https_fixture.h needs ORDCTL_SOURCE_DIR (set for every ordctl_test target)"
#endif

namespace testlab {

class HttpsFixture {
 public:
  // Serves the files below `dir` (with "Range: bytes=N-" requests). nullptr and *error
  // on failure. `options`: further options of https_fixture.py, e.g. {"--cut-first", "N"}.
  static std::unique_ptr<HttpsFixture> ServeDir(const std::string& dir, std::string* error,
                                                const std::string& bindAddr = "127.0.0.1",
                                                const std::vector<std::string>& options = {}) {
    std::vector<std::string> mode = {"--dir", dir};
    mode.insert(mode.end(), options.begin(), options.end());
    return Start(mode, error, bindAddr);
  }

  // Answers from a JSON description (see the top of https_fixture.py).
  static std::unique_ptr<HttpsFixture> ServeScript(const std::string& scriptJson, std::string* error,
                                                   const std::string& bindAddr = "127.0.0.1") {
    auto work = MakeWorkDir(error);
    if (work.empty()) return nullptr;
    std::string path = work + "/script.json";
    std::ofstream(path) << scriptJson;
    auto f = Start({"--script", path}, error, bindAddr, work);
    if (!f) RemoveTree(work);
    return f;
  }

  // A new CA in DIR/ca/cert.pem (and key.pem) and a server certificate it signed for
  // `addr` (an IP address, also its subject alternative name) in DIR/server/cert.pem and
  // key.pem, for ServeDir(..., {"--cert-dir", DIR + "/server"}): a later --cert-dir wins
  // over the fixture's own. "" or what failed.
  static std::string MakeCASignedCert(const std::string& dir, const std::string& addr) {
    const std::string cmd =
        "set -e; mkdir -p '" + dir + "/ca' '" + dir + "/server'; cd '" + dir +
        "'; openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
        " -keyout ca/key.pem -out ca/cert.pem -days 2 -subj /CN=ordlab-test-ca 2>/dev/null;"
        " openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
        " -keyout server/key.pem -out server/req.pem -subj /CN=" + addr + " 2>/dev/null;"
        " printf 'subjectAltName=IP:" + addr + "\\n' > server/ext;"
        " openssl x509 -req -in server/req.pem -CA ca/cert.pem -CAkey ca/key.pem -CAcreateserial"
        " -days 2 -extfile server/ext -out server/cert.pem 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return "openssl could not make a CA and a certificate in " + dir;
    return "";
  }

  ~HttpsFixture() {
    if (stdinFd_ >= 0) close(stdinFd_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 50; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    RemoveTree(work_);
  }
  HttpsFixture(const HttpsFixture&) = delete;
  HttpsFixture& operator=(const HttpsFixture&) = delete;

  int Port() const { return port_; }
  // "address:port", the form a registry address takes.
  std::string HostPort() const { return addr_ + ":" + std::to_string(port_); }
  // "https://address:port" + path.
  std::string Url(const std::string& path) const { return "https://" + HostPort() + path; }
  // Directory holding cert.pem (the server certificate) and key.pem.
  std::string CertDir() const { return work_ + "/cert"; }
  // Requests so far, one "METHOD PATH" each, oldest first.
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    std::ifstream in(work_ + "/requests.log");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  HttpsFixture() = default;

  static std::string MakeWorkDir(std::string* error) {
    char tmpl[] = "/tmp/https-fixture-XXXXXX";
    if (!mkdtemp(tmpl)) {
      *error = "mkdtemp failed";
      return "";
    }
    return tmpl;
  }

  static void RemoveTree(const std::string& dir) {
    if (dir.empty() || dir.rfind("/tmp/https-fixture-", 0) != 0) return;
    std::string cmd = "rm -rf '" + dir + "'";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
  }

  static std::unique_ptr<HttpsFixture> Start(std::vector<std::string> mode, std::string* error,
                                             const std::string& bindAddr, std::string work = "") {
    if (work.empty()) work = MakeWorkDir(error);
    if (work.empty()) return nullptr;
    std::unique_ptr<HttpsFixture> f(new HttpsFixture());
    f->work_ = work;
    f->addr_ = bindAddr;
    mkdir((work + "/cert").c_str(), 0700);
    std::vector<std::string> args = {"/usr/bin/python3", ORDCTL_SOURCE_DIR "/tests/lab/https_fixture.py",
                                     "--exit-on-stdin-eof", "--bind", bindAddr,
                                     "--cert-dir", work + "/cert", "--log", work + "/requests.log"};
    args.insert(args.end(), mode.begin(), mode.end());
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
      *error = "pipe failed";
      return nullptr;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      *error = "pipe failed";
      return nullptr;
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
      *error = "fork failed";
      return nullptr;
    }
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    f->pid_ = pid;
    f->stdinFd_ = in[1];
    // First line of output: the port.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[64];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int port = 0;
    std::istringstream(line) >> port;
    if (port <= 0) {
      *error = "https_fixture.py did not report a port (output: " + line + ")";
      return nullptr;  // the destructor stops the process
    }
    f->port_ = port;
    return f;
  }

  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int port_ = 0;
  std::string addr_;
  std::string work_;
};

}  // namespace testlab
