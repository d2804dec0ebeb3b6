// Drives RemoteLinuxHost for scripts/bench_host.sh:
//   bench_host exec|put|get|read ADDR USER KEYFILE KNOWN_HOSTS [SRC DST]
//   bench_host mirror-put ADDR USER KEYFILE KNOWN_HOSTS DIST_DIR
// exec runs "true" once; put is CopyFileToHost, get is CopyFileFromHost (as root, no
// sudo), read is ReadFile; mirror-put is the upload of `mirror install`
// (mirror::UploadDistr: DIST_DIR/ordan-offline-downloader.tgz to the same path on the
// host). Prints the wall time in seconds of the operation.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "hostremote/remote_linux_host.h"
#include "mirror/mirror.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: bench_host exec|put|get|read ADDR USER KEYFILE KNOWN_HOSTS [SRC DST]\n");
    return 2;
  }
  std::string mode = argv[1];
  std::ifstream keyFile(argv[4]);
  std::stringstream key;
  key << keyFile.rdbuf();
  auto shared = std::make_shared<hostremote::RemoteLinuxHost>(argv[2], argv[3], key.str(), "", argv[5]);
  hostremote::RemoteLinuxHost& host = *shared;
  util::Context ctx;
  auto start = std::chrono::steady_clock::now();
  util::Error err;
  size_t bytes = 0;
  if (mode == "exec") {
    err = host.ExecuteShellCommand(ctx, "true").error;
  } else if (mode == "put" && argc == 8) {
    err = host.CopyFileToHost(ctx, argv[6], argv[7]);
  } else if (mode == "get" && argc == 8) {
    err = host.CopyFileFromHost(ctx, false, argv[6], argv[7]);
  } else if (mode == "mirror-put" && argc == 7) {
    err = mirror::UploadDistr(ctx, shared, argv[6]);
  } else if (mode == "read" && argc >= 7) {
    auto r = host.ReadFile(ctx, false, argv[6]);
    err = r.error();
    if (r.ok()) bytes = r->size();
  } else {
    std::fprintf(stderr, "bench_host: bad arguments\n");
    return 2;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (err) {
    std::fprintf(stderr, "bench_host: %s\n", err.message().c_str());
    return 1;
  }
  std::printf("%.4f%s\n", secs, bytes ? (" " + std::to_string(bytes)).c_str() : "");
  return 0;
}
