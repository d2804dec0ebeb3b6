/*
 * TCP helpers for tests, each serving on a thread of its own until its lifetime ends or its
 * destructor writes to the wake-up pipe. DelayProxy accepts connections, opens a connection to a
 * target for each, and forwards bytes both ways only once a fixed delay has passed since they were
 * read, all in a single poll loop over every relay. StartInNamespace runs that loop in a thread
 * that first joins a named network namespace. GarbageServer sends the same block of pseudo-random
 * bytes to every connection and closes it. Both are created by Start, which listens before the
 * thread starts, and stopped by Stop, which wakes, joins and closes in that order.
 */
#include "lab/tcp_fixtures.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sched.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <list>
#include <random>
#include <vector>

namespace testlab {
namespace {

using Clock = std::chrono::steady_clock;

// A listening socket on `addr` (127.0.0.1 by default) with `port` (0: one the system
// picks), and a wake-up pipe.
bool Listen(int* fd, int* port, int wake[2], std::string* error, const std::string& addr = "127.0.0.1") {
  *fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(*port));
  socklen_t len = sizeof a;
  const int one = 1;
  // SO_REUSEADDR lets a fixed port be bound again while earlier connections on it are still in
  // TIME_WAIT.
  if (*fd >= 0) ::setsockopt(*fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Any failed step, the wake-up pipe included, closes the socket and reports errno.
  if (*fd < 0 || ::inet_pton(AF_INET, addr.c_str(), &a.sin_addr) != 1 ||
      ::bind(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(*fd, 512) != 0 ||
      ::getsockname(*fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
    if (error) *error = "listen on " + addr + ": " + std::strerror(errno);
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
    return false;
  }
  *port = ntohs(a.sin_port);
  return true;
}

// The byte written to the pipe makes the loop's poll return so join does not wait for the
// lifetime; descriptors are closed only after the thread has stopped using them.
void Stop(std::thread& t, int wake[2], int listenFd) {
  if (wake[1] >= 0) {
    char c = 'x';
    (void)!::write(wake[1], &c, 1);
  }
  if (t.joinable()) t.join();
  for (int fd : {wake[0], wake[1], listenFd})
    if (fd >= 0) ::close(fd);
}

int MillisUntil(Clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  // Rounds up by one millisecond so poll does not wake just before a due time and spin: 2.7 ms
  // left truncates to 2 and returns 3; a time already past gives 0.
  return ms < 0 ? 0 : static_cast<int>(ms + 1);
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

// ---- DelayProxy ----

std::unique_ptr<DelayProxy> DelayProxy::Start(const std::string& target, int targetPort,
                                              std::chrono::milliseconds delay, std::chrono::seconds lifetime,
                                              std::string* error) {
  std::unique_ptr<DelayProxy> p(new DelayProxy());
  p->target_ = target;
  p->targetPort_ = targetPort;
  // Kept as a millisecond count; Loop loads it each round, while chunks already queued keep the
  // due time they were stamped with.
  p->delayMs_ = delay.count();
  p->end_ = Clock::now() + lifetime;
  if (!Listen(&p->listenFd_, &p->port_, p->wake_, error)) return nullptr;
  // The thread gets a raw pointer; this is sound as long as the destructor joins it before the
  // object goes away.
  p->thread_ = std::thread([raw = p.get()] { raw->Loop(); });
  return p;
}

std::unique_ptr<DelayProxy> DelayProxy::StartInNamespace(const std::string& netns, const std::string& listenAddr,
                                                         int listenPort, const std::string& target, int targetPort,
                                                         std::chrono::milliseconds delay,
                                                         std::chrono::seconds lifetime, std::string* error) {
  std::unique_ptr<DelayProxy> p(new DelayProxy());
  p->target_ = target;
  p->targetPort_ = targetPort;
  p->delayMs_ = delay.count();
  p->end_ = Clock::now() + lifetime;
  // Preset so that Listen binds this port instead of one the system picks.
  p->port_ = listenPort;
  // A thread's network namespace is its own: the relay's thread enters the node's,
  // and its listening and connecting sockets belong there.
  std::promise<std::string> started;
  auto ready = started.get_future();
  p->thread_ = std::thread([raw = p.get(), netns, listenAddr, &started] {
    const std::string path = "/run/netns/" + netns;
    const int ns = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
      if (ns >= 0) ::close(ns);
      started.set_value("enter " + path + ": " + std::strerror(errno));
      return;
    }
    ::close(ns);
    std::string why;
    if (!Listen(&raw->listenFd_, &raw->port_, raw->wake_, &why, listenAddr)) {
      started.set_value(why.empty() ? "listen failed" : why);
      return;
    }
    started.set_value("");
    raw->Loop();
  });
  // Blocks until the thread has either listened or given up; on failure it has already returned,
  // so the join is immediate.
  if (std::string why = ready.get(); !why.empty()) {
    p->thread_.join();
    if (error) *error = why;
    return nullptr;
  }
  return p;
}

DelayProxy::~DelayProxy() { Stop(thread_, wake_, listenFd_); }

namespace {

// 8 << 20 is 8 MiB; once a direction holds that much, ReadSide stops reading and Wanted drops
// POLLIN until sends drain it.
constexpr size_t kQueueLimit = 8 << 20;  // bytes held per direction before reading stops

struct Chunk {
  Clock::time_point due;
  std::string data;  // empty: end of stream
};

struct Direction {
  int from = -1, to = -1;
  std::deque<Chunk> queue;
  // queued counts bytes of chunks not yet fully sent; offset is how much of the front chunk has
  // already gone out.
  size_t queued = 0, offset = 0;
  bool readDone = false, writeDone = false;
};

struct Relay {
  int client = -1, server = -1;
  Direction up, down;  // client to server, server to client
  bool broken = false;
};

// Reads what `d.from` has, stamping it with its time of delivery.
void ReadSide(Direction& d, std::chrono::milliseconds delay, bool* broken) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(d.from, buf, sizeof buf);
    if (n > 0) {
      // Each read becomes a chunk due at now + delay; with a 200 ms delay, bytes read at t are
      // sent no earlier than t + 200 ms.
      d.queue.push_back({Clock::now() + delay, std::string(buf, size_t(n))});
      d.queued += size_t(n);
      if (d.queued >= kQueueLimit) return;
      continue;
    }
    if (n == 0) {
      d.readDone = true;
      // End of stream is queued as an empty chunk with the same delay, so the half-close reaches
      // the peer after all earlier data.
      d.queue.push_back({Clock::now() + delay, std::string()});
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) *broken = true;
    return;
  }
}

// Delivers every chunk whose time has come.
void WriteSide(Direction& d, bool* broken) {
  while (!d.queue.empty() && d.queue.front().due <= Clock::now()) {
    Chunk& c = d.queue.front();
    if (c.data.empty()) {
      ::shutdown(d.to, SHUT_WR);
      d.writeDone = true;
      d.queue.pop_front();
      continue;
    }
    // MSG_NOSIGNAL turns a write to a closed peer into an error rather than SIGPIPE; a partial
    // send advances offset and the rest waits for the next POLLOUT.
    ssize_t n = ::send(d.to, c.data.data() + d.offset, c.data.size() - d.offset, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) *broken = true;
      return;
    }
    d.offset += size_t(n);
    if (d.offset == c.data.size()) {
      d.queued -= c.data.size();
      d.offset = 0;
      d.queue.pop_front();
    }
  }
}

short Wanted(const Direction& d, bool reading) {
  if (reading) return (!d.readDone && d.queued < kQueueLimit) ? POLLIN : 0;
  // POLLOUT is wanted only when the front chunk is due; a writable socket with nothing due would
  // make poll return at once and spin.
  return (!d.queue.empty() && d.queue.front().due <= Clock::now()) ? POLLOUT : 0;
}

int ConnectTo(const std::string& addr, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, addr.c_str(), &a.sin_addr) != 1) return -1;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A blocking connect with a 3 second send timeout, so a target that does not answer cannot stall
  // the loop indefinitely.
  timeval tv{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void DelayProxy::Loop() {
  std::list<Relay> relays;
  while (Clock::now() < end_) {
    // Index 0 is the wake pipe, 1 the listening socket, then a client/server pair per relay in
    // list order.
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    // The timeout runs to the earliest future due time among queue fronts, else to the end of the
    // lifetime.
    Clock::time_point next = end_;
    for (auto& r : relays) {
      fds.push_back({r.client, short(Wanted(r.up, true) | Wanted(r.down, false)), 0});
      fds.push_back({r.server, short(Wanted(r.down, true) | Wanted(r.up, false)), 0});
      for (const Direction* d : {&r.up, &r.down})
        if (!d->queue.empty() && d->queue.front().due > Clock::now() && d->queue.front().due < next)
          next = d->queue.front().due;
    }
    if (::poll(fds.data(), fds.size(), MillisUntil(next)) < 0 && errno != EINTR) break;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (c >= 0) {
        int s = ConnectTo(target_, targetPort_);
        if (s < 0) {
          ::close(c);
        } else {
          SetNonBlocking(s);
          Relay& r = relays.emplace_back();
          r.client = c;
          r.server = s;
          // up carries client bytes to the server and down carries server bytes to the client.
          r.up.from = r.down.to = c;
          r.down.from = r.up.to = s;
          ++connections_;
          std::lock_guard<std::mutex> l(mu_);
          // acceptTimes_ is shared with other threads, hence the lock; connections_ is incremented
          // without it.
          acceptTimes_.push_back(Clock::now());
        }
      }
    }
    size_t i = 2;
    for (auto& r : relays) {
      // A relay accepted in this round has no pollfd entries yet, so its events count as none
      // until the next round.
      const short ce = fds.size() > i ? fds[i].revents : 0;
      const short se = fds.size() > i + 1 ? fds[i + 1].revents : 0;
      i += 2;
      const std::chrono::milliseconds delay(delayMs_.load());
      if (ce & (POLLIN | POLLHUP | POLLERR)) ReadSide(r.up, delay, &r.broken);
      if (se & (POLLIN | POLLHUP | POLLERR)) ReadSide(r.down, delay, &r.broken);
      // Writes run every round, not only on POLLOUT, because chunks can fall due while poll waited
      // for something else.
      WriteSide(r.up, &r.broken);
      WriteSide(r.down, &r.broken);
    }
    for (auto it = relays.begin(); it != relays.end();) {
      // A relay ends on an error or once both directions have delivered their end of stream.
      if (it->broken || (it->up.writeDone && it->down.writeDone)) {
        ::close(it->client);
        ::close(it->server);
        it = relays.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& r : relays) {
    ::close(r.client);
    ::close(r.server);
  }
}

// ---- GarbageServer ----

std::unique_ptr<GarbageServer> GarbageServer::Start(size_t bytes, std::chrono::seconds lifetime, std::string* error) {
  std::unique_ptr<GarbageServer> g(new GarbageServer());
  g->bytes_ = bytes;
  g->end_ = Clock::now() + lifetime;
  if (!Listen(&g->listenFd_, &g->port_, g->wake_, error)) return nullptr;
  g->thread_ = std::thread([raw = g.get()] { raw->Loop(); });
  return g;
}

GarbageServer::~GarbageServer() { Stop(thread_, wake_, listenFd_); }

void GarbageServer::Loop() {
  // A fixed seed makes the bytes identical in every run.
  std::mt19937 gen(12345);
  std::string junk(bytes_, '\0');
  for (auto& c : junk) c = static_cast<char>(gen());
  if (!junk.empty()) junk[0] = '\x7f';  // never "SSH-"
  while (Clock::now() < end_) {
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    // Waits no longer than the end of the lifetime, after which the loop condition ends the
    // server.
    if (::poll(fds, 2, MillisUntil(end_)) < 0 && errno != EINTR) {
      ++failures_;
      break;
    }
    if (fds[0].revents) break;
    if (fds[1].revents & (POLLNVAL | POLLERR)) {
      ++failures_;
      break;
    }
    // A timeout or other event without POLLIN goes back to the deadline check.
    if (!(fds[1].revents & POLLIN)) continue;
    int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      // Other accept errors, such as a connection reset before it was accepted, are skipped
      // without counting.
      if (errno == EBADF || errno == ENOTSOCK || errno == EINVAL) ++failures_;
      continue;
    }
    // The accepted socket is blocking, so send waits until the whole block is taken or the peer
    // goes away; only errors showing a bad descriptor count as failures.
    ssize_t n = ::send(c, junk.data(), junk.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EBADF || errno == ENOTSOCK)) ++failures_;
    if (::close(c) != 0) ++failures_;
    // Counts every accepted connection, even when fewer than bytes_ were sent.
    ++served_;
  }
}

}  // namespace testlab
