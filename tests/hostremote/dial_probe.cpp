// Opens one SSH connection and reports the outcome, for tests that must run the
// connection in another process (e.g. with a resolver configuration of their own):
//   dial_probe ADDR USER KEYFILE KNOWN_HOSTS LIMIT_MS
// Prints the seconds the attempt took on the first line, then the error if any.
// Exit status 0 on success, 1 on failure, 2 on bad arguments.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "hostremote/ssh_client.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: dial_probe ADDR USER KEYFILE KNOWN_HOSTS LIMIT_MS\n");
    return 2;
  }
  std::ifstream keyFile(argv[3]);
  std::stringstream key;
  key << keyFile.rdbuf();
  hostremote::ConnectOptions opts;
  opts.addr = argv[1];
  opts.user = argv[2];
  opts.privateKey = key.str();
  opts.knownHostsPath = argv[4];
  opts.systemKnownHostsPath = "/dev/null";
  opts.timeout = std::chrono::milliseconds(std::stol(argv[5]));
  const auto start = std::chrono::steady_clock::now();
  auto c = hostremote::SshClient::Dial(opts);
  std::printf("%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  if (!c.ok()) {
    std::printf("%s\n", c.error().message().c_str());
    return 1;
  }
  return 0;
}
