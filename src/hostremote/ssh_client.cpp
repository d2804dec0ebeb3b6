#include "hostremote/ssh_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>  // ssh_send_keepalive, which serves clients as well
#include <libssh/sftp.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "hostremote/known_hosts.h"
#include "util/format.h"
#include "util/reflect.h"
#include "util/text.h"
#include "validator/ipaddr.h"
#include "util/interrupt.h"

namespace hostremote {
namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText(int e) { return util::ToLower(std::strerror(e)); }

struct KeyHolder {
  ssh_key key = nullptr;
  ~KeyHolder() {
    if (key) ssh_key_free(key);
  }
};

std::chrono::milliseconds Left(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

// Longest sleep of a wait during the set-up before the context is looked at again (an
// interrupt wakes it at once through the interrupt descriptor).
constexpr std::chrono::milliseconds kSetUpStep{100};

enum class Woken { Ready, TimedOut, Ended };

// Waits until `fd` has one of `events`, the deadline passes, or `ctx` ends.
Woken Await(int fd, short events, Clock::time_point deadline, const util::Context& ctx) {
  for (;;) {
    if (ctx.Done()) return Woken::Ended;
    auto left = Left(deadline);
    if (left <= std::chrono::milliseconds(0)) return Woken::TimedOut;
    pollfd p[2] = {{fd, events, 0}, {util::InterruptFd(), POLLIN, 0}};
    const nfds_t n = p[1].fd >= 0 ? 2 : 1;
    int rc = ::poll(p, n, static_cast<int>(std::min(left, kSetUpStep).count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return Woken::Ready;  // the caller's next call reports the descriptor's fault
    if (rc > 0 && p[0].revents != 0) return Woken::Ready;
  }
}

// One resolved address of the node.
struct Address {
  sockaddr_storage addr{};
  socklen_t len = 0;
  int family = 0, socktype = 0, protocol = 0;
};

std::vector<Address> Copy(const addrinfo* list) {
  std::vector<Address> out;
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address a;
    std::memcpy(&a.addr, ai->ai_addr, ai->ai_addrlen);
    a.len = ai->ai_addrlen;
    a.family = ai->ai_family;
    a.socktype = ai->ai_socktype;
    a.protocol = ai->ai_protocol;
    out.push_back(a);
  }
  return out;
}

// The node's addresses within the deadline. A numeric address is read at once; a name
// is looked up on a thread of its own, which is left to finish alone when the
// deadline passes first (the resolver has no limit that can be set per call).
util::Expected<std::vector<Address>> Resolve(const std::string& given, int port, Clock::time_point deadline,
                                             const util::Context& ctx, const std::string& target) {
  auto normal = validator::ResolverHost(given);
  if (!normal) return util::Errorf("dial tcp %s: lookup %s: %w", target, given, normal.error());
  const std::string host = std::move(*normal);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  const std::string service = std::to_string(port);
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0) {
    auto out = Copy(list);
    ::freeaddrinfo(list);
    return out;
  }
  struct Lookup {
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    int rc = 0;
    std::vector<Address> found;
  };
  auto lookup = std::make_shared<Lookup>();
  hints.ai_flags = AI_NUMERICSERV;
  try {
    std::thread([lookup, host, service, hints] {
      addrinfo* res = nullptr;
      int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
      std::vector<Address> found = rc == 0 ? Copy(res) : std::vector<Address>{};
      if (res) ::freeaddrinfo(res);
      std::lock_guard<std::mutex> lock(lookup->m);
      lookup->rc = rc;
      lookup->found = std::move(found);
      lookup->finished = true;
      lookup->done.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return util::Errorf("dial tcp %s: lookup %s: %s", target, host, e.what());
  }
  std::unique_lock<std::mutex> lock(lookup->m);
  while (!lookup->finished) {
    if (ctx.Done()) return util::ContextError(ctx);
    if (Clock::now() >= deadline) return util::Errorf("dial tcp %s: lookup %s: i/o timeout", target, host);
    lookup->done.wait_until(lock, std::min(deadline, Clock::now() + kSetUpStep));
  }
  if (lookup->rc != 0) return util::Errorf("dial tcp %s: lookup %s: %s", target, host, ::gai_strerror(lookup->rc));
  return std::move(lookup->found);
}

// Keep-alive probes and the user timeout of a connected socket (see kDeadAfter).
void SetTcpLiveness(int fd) {
  int on = 1;
  int idle = static_cast<int>(kAliveInterval.count());
  int interval = static_cast<int>(kTcpProbeInterval.count());
  int count = static_cast<int>((kDeadAfter - kAliveInterval) / kTcpProbeInterval);
  unsigned userTimeout = static_cast<unsigned>(std::chrono::milliseconds(kDeadAfter).count());
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
  // Requests go out at once: without this, the small packets of a session (open,
  // exec, end of input) wait for the peer's delayed acknowledgement, some 40 ms each.
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// TCP connection to addr:port within the deadline (name resolution included);
// returns the socket, which the caller owns.
util::Expected<int> DialTcp(const std::string& addr, int port, Clock::time_point deadline, const util::Context& ctx) {
  const std::string target = util::Sprintf("%s:%d", addr, port);
  auto addrs = Resolve(addr, port, deadline, ctx, target);
  if (!addrs) return addrs.error();
  util::Error last = util::Errorf("dial tcp %s: no address", target);
  for (const Address& a : *addrs) {
    int fd = ::socket(a.family, a.socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.protocol);
    if (fd < 0) {
      last = util::Errorf("dial tcp %s: socket: %s", target, ErrnoText(errno));
      continue;
    }
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len);
    int err = rc == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
      switch (Await(fd, POLLOUT, deadline, ctx)) {
        case Woken::Ended:
          ::close(fd);
          return util::ContextError(ctx);
        case Woken::TimedOut:
          err = ETIMEDOUT;
          break;
        case Woken::Ready: {
          socklen_t len = sizeof err;
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
          break;
        }
      }
    }
    if (err == 0) {
      int flags = ::fcntl(fd, F_GETFL);
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      SetTcpLiveness(fd);
      return fd;
    }
    ::close(fd);
    last = err == ETIMEDOUT ? util::Errorf("dial tcp %s: i/o timeout", target)
                            : util::Errorf("dial tcp %s: connect: %s", target, ErrnoText(err));
    if (err == ETIMEDOUT) break;
  }
  return last;
}

util::Error SshError(ssh_session s) { return util::Error::New(ssh_get_error(s)); }

const char* SftpCodeText(int code) {
  switch (code) {
    case SSH_FX_EOF: return "end of file";
    case SSH_FX_NO_SUCH_FILE: return "file does not exist";
    case SSH_FX_PERMISSION_DENIED: return "permission denied";
    case SSH_FX_FAILURE: return "failure";
    case SSH_FX_BAD_MESSAGE: return "bad message";
    case SSH_FX_NO_CONNECTION: return "no connection";
    case SSH_FX_CONNECTION_LOST: return "connection lost";
    case SSH_FX_OP_UNSUPPORTED: return "operation unsupported";
    case SSH_FX_INVALID_HANDLE: return "invalid handle";
    case SSH_FX_NO_SUCH_PATH: return "no such path";
    case SSH_FX_FILE_ALREADY_EXISTS: return "file already exists";
    case SSH_FX_WRITE_PROTECT: return "write protected";
    case SSH_FX_NO_MEDIA: return "no media";
    default: return nullptr;
  }
}

}  // namespace

util::Expected<std::unique_ptr<SshClient>> SshClient::Dial(const ConnectOptions& opts, const util::Context& ctx) {
  const auto deadline = Clock::now() + opts.timeout;
  const std::string target = util::Sprintf("%s:%d", opts.addr, opts.port);
  KeyHolder key;
  bool methods = false;
  if (!opts.privateKey.empty()) {
    if (ssh_pki_import_privkey_base64(opts.privateKey.c_str(), nullptr, nullptr, nullptr, &key.key) != SSH_OK) {
      return util::Errorf("ошибка парсинга ключа : %w",
                          util::Error::New("ключ не является незашифрованным закрытым ключом SSH"));
    }
    methods = true;
  }
  if (!opts.password.empty()) methods = true;
  if (!methods || opts.user.empty()) return util::Error::New("некорретные данные для подключения к узлу");

  KnownHosts known(opts.knownHostsPath, opts.systemKnownHostsPath);
  auto recorded = known.RecordedTypes(opts.addr, opts.port);
  if (!recorded) return util::Errorf("ошибка подключения к узлу: %w", recorded.error());

  if (ctx.Done()) return util::Errorf("ошибка подключения к узлу: %w", util::ContextError(ctx));
  auto fd = DialTcp(opts.addr, opts.port, deadline, ctx);
  if (!fd) return util::Errorf("ошибка подключения к узлу: %w", fd.error());
  // The library keeps a socket it is handed in 16 bits: a higher number would name
  // another descriptor.
  if (*fd > 0xffff) {
    ::close(*fd);
    return util::Errorf("ошибка подключения к узлу: %w",
                        util::Errorf("dial tcp %s: too many open descriptors", target));
  }

  std::unique_ptr<SshClient> c(new SshClient());
  c->addr_ = opts.addr;
  c->session_ = ssh_new();
  if (!c->session_) {
    ::close(*fd);
    return util::Errorf("ошибка подключения к узлу: %w", util::Error::New("ssh_new"));
  }
  ssh_session s = c->session_;
  auto timedOut = [&]() {
    return util::Errorf("ошибка подключения к узлу: %w",
                        util::Errorf("ssh %s: set-up took longer than %s", target,
                                     util::Duration{std::chrono::duration_cast<std::chrono::nanoseconds>(opts.timeout).count()}.String()));
  };
  auto ended = [&]() { return util::Errorf("ошибка подключения к узлу: %w", util::ContextError(ctx)); };
  // The set-up runs without blocking: each step of the library is called again until it
  // is done, waiting in between for the node's answer, the one limit or the context.
  // The failure of a wait, or nothing when the step may be called again.
  auto awaitNode = [&]() -> std::optional<util::Error> {
    switch (Await(ssh_get_fd(s), POLLIN, deadline, ctx)) {
      case Woken::Ended: return ended();
      case Woken::TimedOut: return timedOut();
      case Woken::Ready: return std::nullopt;
    }
    return std::nullopt;
  };
  auto stepLimit = [&]() -> bool { return Left(deadline) > std::chrono::milliseconds(0); };
  bool no = false;
  std::string algs = util::Join(HostKeyAlgorithms(*recorded), ",");
  // Paths the library would otherwise derive from the home directory (it reads none
  // of them: no configuration files, no known-hosts file, no default keys).
  const std::string dir = "/nonexistent";
  socket_t sock = *fd;
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(s, SSH_OPTIONS_SSH_DIR, dir.c_str());
  ssh_options_set(s, SSH_OPTIONS_HOST, opts.addr.c_str());
  ssh_options_set(s, SSH_OPTIONS_USER, opts.user.c_str());
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  if (ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, algs.c_str()) != SSH_OK || !stepLimit()) {
    util::Error err = Left(deadline) <= std::chrono::milliseconds(0) ? timedOut()
                                                                      : util::Errorf("ошибка подключения к узлу: %w", SshError(s));
    ::close(sock);
    return err;
  }
  // The socket is the session's from here on: the library closes it when the
  // connection fails, or in the destructor. Closing it here as well would close
  // whatever another thread has opened under the same number meanwhile.
  if (ssh_options_set(s, SSH_OPTIONS_FD, &sock) != SSH_OK) {
    ::close(sock);
    return util::Errorf("ошибка подключения к узлу: %w", SshError(s));
  }
  ssh_set_blocking(s, 0);
  for (;;) {
    int rc = ssh_connect(s);
    if (rc == SSH_OK) break;
    if (rc != SSH_AGAIN) {
      if (ctx.Done()) return ended();
      if (Left(deadline) <= std::chrono::milliseconds(0)) return timedOut();
      return util::Errorf("ошибка подключения к узлу: %w", SshError(s));
    }
    if (auto err = awaitNode()) return *err;
  }

  ssh_key server = nullptr;
  if (ssh_get_server_publickey(s, &server) != SSH_OK) return util::Errorf("ошибка подключения к узлу: %w", SshError(s));
  char* b64 = nullptr;
  int rc = ssh_pki_export_pubkey_base64(server, &b64);
  ssh_key_free(server);
  if (rc != SSH_OK || !b64) return util::Errorf("ошибка подключения к узлу: %w", util::Error::New("ключ узла не прочитан"));
  auto hostKey = HostKey::FromBase64(b64);
  ssh_string_free_char(b64);
  if (!hostKey) return util::Errorf("ошибка подключения к узлу: %w", hostKey.error());
  if (auto err = known.Verify(opts.addr, opts.port, *hostKey)) return util::Errorf("ошибка подключения к узлу: %w", err);

  // One authentication method, asked again while the library waits for the node.
  std::optional<util::Error> failedWait;
  auto authenticate = [&](auto&& ask) -> int {
    for (;;) {
      if (!stepLimit()) {
        failedWait = timedOut();
        return SSH_AUTH_AGAIN;
      }
      int rc = ask();
      if (rc != SSH_AUTH_AGAIN) return rc;
      if ((failedWait = awaitNode())) return SSH_AUTH_AGAIN;
    }
  };
  int auth = SSH_AUTH_DENIED;
  if (key.key) auth = authenticate([&] { return ssh_userauth_publickey(s, nullptr, key.key); });
  if (auth != SSH_AUTH_SUCCESS && auth != SSH_AUTH_AGAIN && auth != SSH_AUTH_ERROR && !opts.password.empty())
    auth = authenticate([&] { return ssh_userauth_password(s, nullptr, opts.password.c_str()); });
  if (auth != SSH_AUTH_SUCCESS) {
    if (failedWait) return *failedWait;
    if (ctx.Done()) return ended();
    if (Left(deadline) <= std::chrono::milliseconds(0)) return timedOut();
    return util::Errorf("ошибка подключения к узлу: %w",
                        util::Errorf("ssh: unable to authenticate as %s: %s", opts.user, ssh_get_error(s)));
  }
  // Set up: from now on the library waits as long as it takes, and a node that stops
  // answering is noticed by the keep-alives (CheckAlive, and the socket's own).
  ssh_set_blocking(s, 1);
  c->SetWait(std::chrono::milliseconds(0));
  c->heard_ = Clock::now();
  return c;
}

SshClient::~SshClient() {
  if (!session_) return;
  // The library leaves a socket it was handed open on disconnect (and forgets it, so
  // that ssh_free would not close it either). Once it no longer knows the socket as
  // handed in, it closes it as its own, exactly once: here on disconnect, or earlier
  // when the connection failed under a wait. The option's refusal of the empty value
  // is how it is cleared.
  ssh_options_set(session_, SSH_OPTIONS_FD, nullptr);
  if (ssh_is_connected(session_)) ssh_disconnect(session_);
  ssh_free(session_);
}

void SshClient::SetWait(std::chrono::milliseconds limit) {
  long ms = std::max<long>(0, static_cast<long>(limit.count()));
  long sec = ms / 1000, usec = (ms % 1000) * 1000;
  ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &sec);
  ssh_options_set(session_, SSH_OPTIONS_TIMEOUT_USEC, &usec);
}

// Time since the node last sent anything: the socket knows when data last arrived
// (keep-alive answers included); without that, the last answer seen here.
std::chrono::milliseconds SshClient::Silence() const {
  const auto seen = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - heard_);
  tcp_info info{};
  socklen_t len = sizeof info;
  int fd = ssh_get_fd(session_);
  if (fd >= 0 && ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
      len >= offsetof(tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv)
    return std::min(seen, std::chrono::milliseconds(info.tcpi_last_data_recv));
  return seen;
}

util::Error SshClient::CheckAlive() {
  auto quiet = Silence();
  if (quiet >= kAliveInterval && quiet < kDeadAfter) {
    // The request asks for a reply; the library waits for it (handling whatever else
    // arrives meanwhile) until the node has been silent for kDeadAfter.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kDeadAfter) - quiet;
    const auto asked = Clock::now();
    SetWait(wait);
    ssh_send_keepalive(session_);
    SetWait(std::chrono::milliseconds(0));
    const bool broken = ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR);
    if (!broken && Clock::now() - asked < wait) heard_ = Clock::now();  // answered before the limit
    quiet = Silence();
  }
  if (quiet < kDeadAfter) return {};
  // Later waits (closing the channel, the disconnect) must not wait for the node.
  if (!cut_) ::shutdown(ssh_get_fd(session_), SHUT_RDWR);
  cut_ = true;
  return util::Errorf("нет ответа от узла %s в течение %s", addr_,
                      util::Duration{std::chrono::duration_cast<std::chrono::nanoseconds>(kDeadAfter).count()}.String());
}

bool SshClient::Usable() const {
  return !cut_ && ssh_is_connected(session_) && !(ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR));
}

util::Error SshClient::Lost() const {
  return util::Errorf("соединение с узлом %s прервано: %s", addr_, ssh_get_error(session_));
}

namespace {

struct ExitInfo {
  std::string signal;
  bool status = false;  // an exit status arrived
  bool closed = false;  // the node closed the channel
  ssh_channel_callbacks_struct callbacks{};
};

void OnExitSignal(ssh_session, ssh_channel, const char* signal, int, const char*, const char*, void* userdata) {
  static_cast<ExitInfo*>(userdata)->signal = signal ? signal : "";
}
void OnExitStatus(ssh_session, ssh_channel, int, void* userdata) { static_cast<ExitInfo*>(userdata)->status = true; }
void OnClose(ssh_session, ssh_channel, void* userdata) { static_cast<ExitInfo*>(userdata)->closed = true; }

constexpr int kReadStepMs = 100;

}  // namespace

util::Expected<std::unique_ptr<SshClient::Session>> SshClient::OpenSession() {
  ssh_channel ch = ssh_channel_new(session_);
  if (!ch) return SshError(session_);
  if (ssh_channel_open_session(ch) != SSH_OK) {
    util::Error err = SshError(session_);
    ssh_channel_free(ch);
    return err;
  }
  auto s = std::make_unique<Session>();
  s->channel = ch;
  s->session = session_;
  s->client = this;
  return s;
}

SshClient::Session::~Session() {
  auto ch = static_cast<ssh_channel>(channel);
  if (ch) {
    if (ssh_channel_is_open(ch)) ssh_channel_close(ch);
    ssh_channel_free(ch);
  }
}

util::Error SshClient::Session::SetEnv(const std::string& name, const std::string& value) {
  if (ssh_channel_request_env(static_cast<ssh_channel>(channel), name.c_str(), value.c_str()) != SSH_OK)
    return util::Error::New(ssh_get_error(session));
  return {};
}

CommandOutput SshClient::Session::Run(const std::string& command, const util::Context& ctx) {
  CommandOutput res;
  auto ch = static_cast<ssh_channel>(channel);
  ExitInfo exit;
  ssh_callbacks_init(&exit.callbacks);
  exit.callbacks.userdata = &exit;
  exit.callbacks.channel_exit_signal_function = OnExitSignal;
  exit.callbacks.channel_exit_status_function = OnExitStatus;
  exit.callbacks.channel_close_function = OnClose;
  ssh_set_channel_callbacks(ch, &exit.callbacks);
  // Silence is counted from the start of the command: a connection kept open between
  // operations is quiet while nothing is asked of the node.
  client->heard_ = Clock::now();

  if (ssh_channel_request_exec(ch, command.c_str()) != SSH_OK) {
    res.error = util::Error::New(ssh_get_error(session));
    ssh_remove_channel_callbacks(ch, &exit.callbacks);
    return res;
  }
  ssh_channel_send_eof(ch);
  char buf[65536];
  bool eof = false;
  for (;;) {
    if (ctx.Done()) {
      (void)ssh_channel_request_send_signal(ch, "TERM");
      ssh_channel_close(ch);
      res.error = util::ContextError(ctx);
      break;
    }
    if (!eof) {
      int n = ssh_channel_read_timeout(ch, buf, sizeof buf, 0, kReadStepMs);
      if (n == SSH_ERROR) {
        res.error = client->Lost();
        break;
      }
      if (n > 0) res.out.append(buf, size_t(n));
      int m;
      while ((m = ssh_channel_read_nonblocking(ch, buf, sizeof buf, 1)) > 0) res.err.append(buf, size_t(m));
      if (m == SSH_ERROR) {
        res.error = client->Lost();
        break;
      }
      if (n > 0 || m > 0) client->heard_ = Clock::now();
      if (n == 0 && (ssh_channel_is_eof(ch) || !ssh_channel_is_open(ch))) eof = true;
    } else {
      // Output is complete; the exit status may still be on its way.
      if (exit.status || !exit.signal.empty() || exit.closed || !ssh_channel_is_open(ch)) break;
      client->SetWait(std::chrono::milliseconds(kReadStepMs));
      (void)ssh_channel_get_exit_status(ch);
      client->SetWait(std::chrono::milliseconds(0));
      if (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) {
        res.error = client->Lost();
        break;
      }
    }
    if (auto err = client->CheckAlive()) {
      res.error = err;
      break;
    }
  }
  if (!res.error) {
    int status = ssh_channel_get_exit_status(ch);
    if (!exit.signal.empty()) {
      res.error = util::Errorf("signal: %s", exit.signal);
    } else if (status < 0) {
      res.error = util::Error::New("команда завершилась без кода возврата");
    } else if (status != 0) {
      res.error = util::Errorf("exit status %d", status);
    }
  }
  ssh_remove_channel_callbacks(ch, &exit.callbacks);
  return res;
}

util::Expected<std::unique_ptr<SftpClient>> SftpClient::Open(const ConnectOptions& opts, const util::Context& ctx) {
  auto ssh = SshClient::Dial(opts, ctx);
  if (!ssh) return util::Errorf("ошибка подключения к узлу: %w", ssh.error());
  std::unique_ptr<SshClient> own = std::move(ssh.value());
  auto c = OpenOn(*own);
  if (c) (*c)->ssh_ = std::move(own);
  return c;
}

util::Expected<std::unique_ptr<SftpClient>> SftpClient::OpenOn(SshClient& ssh) {
  std::unique_ptr<SftpClient> c(new SftpClient());
  c->conn_ = &ssh;
  c->sftp_ = sftp_new(ssh.raw());
  if (!c->sftp_) return util::Errorf("ошибка запуска SFTP: %w", SshError(ssh.raw()));
  if (sftp_init(c->sftp_) != SSH_OK) return util::Errorf("ошибка запуска SFTP: %w", c->LastError());
  return c;
}

SftpClient::~SftpClient() {
  if (sftp_) sftp_free(sftp_);
}

util::Error SftpClient::LastError() const {
  int code = sftp_get_error(sftp_);
  if (const char* text = SftpCodeText(code)) return util::Error::New(text);
  return util::Error::New(ssh_get_error(conn_->raw()));
}

bool SftpClient::LastWasNotFound() const {
  int code = sftp_get_error(sftp_);
  return code == SSH_FX_NO_SUCH_FILE || code == SSH_FX_NO_SUCH_PATH;
}

size_t SftpClient::WriteChunk() const {
  // OpenSSH servers (the ones that announce their limits) take messages up to
  // 256 KiB; every server takes 32 KiB.
  return sftp_extension_supported(sftp_, "limits@openssh.com", "1") ? 261120 : 32768;
}

}  // namespace hostremote
