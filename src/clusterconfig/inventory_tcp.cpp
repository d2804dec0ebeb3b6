// TCP reachability check of a host and port.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "clusterconfig/inventory.h"
#include "util/format.h"
#include "validator/ipaddr.h"

namespace clusterconfig {

namespace {

// Connects one resolved address; returns an error text or "".
std::string ConnectOne(const addrinfo* ai, std::chrono::steady_clock::time_point deadline) {
  // Non-blocking, so connect returns at once and the wait can be bounded by the shared deadline;
  // close-on-exec keeps the socket out of child processes.
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) return std::strerror(errno);
  std::string result;
  // An immediate failure other than EINPROGRESS ends this address; EINPROGRESS means the handshake
  // goes on in the background.
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      result = std::strerror(errno);
    } else {
      while (true) {
        // The wait is recomputed each round from one deadline, so interrupted or early wakeups
        // never stretch the total past the timeout.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
          result = "i/o timeout";
          break;
        }
        pollfd p{fd, POLLOUT, 0};
        int rc = poll(&p, 1, static_cast<int>(left.count()));
        // A signal interrupting poll is retried with the remaining time.
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) {
          result = std::strerror(errno);
          break;
        }
        if (rc == 0) continue;  // the deadline check above ends the wait
        int soErr = 0;
        socklen_t len = sizeof soErr;
        // A writable socket alone is not success: SO_ERROR holds the handshake's outcome, such as
        // a refused connection.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
        if (soErr != 0) result = std::strerror(soErr);
        break;
      }
    }
  }
  close(fd);
  return result;
}

}  // namespace

util::Error TryTCPConnection(const std::string& host, const std::string& port, std::chrono::milliseconds timeout) {
  const std::string shown = util::Duration{std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count()}.String();
  // One deadline covers all resolved addresses, so a slow first address leaves less time for the
  // next.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  auto normal = validator::ResolverHost(host);
  if (!normal) return util::Errorf("ошибка подключения за %v к %s:%s: %w", shown, host, port, normal.error());
  addrinfo* res = nullptr;
  int rc = getaddrinfo(normal->c_str(), port.c_str(), &hints, &res);
  if (rc != 0)
    return util::Errorf("ошибка подключения за %v к %s:%s: %w", shown, host, port, util::Error::New(gai_strerror(rc)));
  // Addresses are tried in resolver order until one connects; the reported error is the last
  // address's, or "no address" when the list is empty.
  std::string lastError = "no address";
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    lastError = ConnectOne(ai, deadline);
    if (lastError.empty()) break;
  }
  freeaddrinfo(res);
  if (lastError.empty()) return util::Error();
  return util::Errorf("ошибка подключения за %v к %s:%s: %w", shown, host, port, util::Error::New(lastError));
}

}  // namespace clusterconfig
