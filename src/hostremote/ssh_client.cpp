#include "hostremote/ssh_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <cerrno>
#include <cstring>

#include "hostremote/known_hosts.h"
#include "util/format.h"
#include "util/text.h"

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

// TCP connection to addr:port within the deadline; returns the socket.
util::Expected<int> DialTcp(const std::string& addr, int port, Clock::time_point deadline) {
  const std::string target = util::Sprintf("%s:%d", addr, port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int gai = ::getaddrinfo(addr.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (gai != 0) return util::Errorf("dial tcp %s: lookup %s: %s", target, addr, ::gai_strerror(gai));
  util::Error last = util::Errorf("dial tcp %s: no address", target);
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
      last = util::Errorf("dial tcp %s: socket: %s", target, ErrnoText(errno));
      continue;
    }
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    int err = rc == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
      for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
          err = ETIMEDOUT;
          break;
        }
        pollfd p{fd, POLLOUT, 0};
        int n = ::poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
          err = ETIMEDOUT;
          break;
        }
        socklen_t len = sizeof err;
        if (n < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        break;
      }
    }
    if (err == 0) {
      int flags = ::fcntl(fd, F_GETFL);
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      ::freeaddrinfo(list);
      return fd;
    }
    ::close(fd);
    last = err == ETIMEDOUT ? util::Errorf("dial tcp %s: i/o timeout", target)
                            : util::Errorf("dial tcp %s: connect: %s", target, ErrnoText(err));
    if (err == ETIMEDOUT) break;
  }
  ::freeaddrinfo(list);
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

util::Expected<std::unique_ptr<SshClient>> SshClient::Dial(const ConnectOptions& opts) {
  const auto deadline = Clock::now() + opts.timeout;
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

  auto fd = DialTcp(opts.addr, opts.port, deadline);
  if (!fd) return util::Errorf("ошибка подключения к узлу: %w", fd.error());

  std::unique_ptr<SshClient> c(new SshClient());
  c->fd_ = *fd;
  c->session_ = ssh_new();
  if (!c->session_) return util::Errorf("ошибка подключения к узлу: %w", util::Error::New("ssh_new"));
  ssh_session s = c->session_;
  bool no = false;
  long secs = std::max<long>(1, std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now()).count());
  std::string algs = util::Join(HostKeyAlgorithms(*recorded), ",");
  socket_t sock = c->fd_;
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(s, SSH_OPTIONS_HOST, opts.addr.c_str());
  ssh_options_set(s, SSH_OPTIONS_USER, opts.user.c_str());
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &secs);
  if (ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, algs.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_FD, &sock) != SSH_OK) {
    return util::Errorf("ошибка подключения к узлу: %w", SshError(s));
  }
  if (ssh_connect(s) != SSH_OK) return util::Errorf("ошибка подключения к узлу: %w", SshError(s));
  c->fd_ = -1;  // the session closes the socket from now on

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

  int auth = SSH_AUTH_DENIED;
  if (key.key) auth = ssh_userauth_publickey(s, nullptr, key.key);
  if (auth != SSH_AUTH_SUCCESS && !opts.password.empty()) auth = ssh_userauth_password(s, nullptr, opts.password.c_str());
  if (auth != SSH_AUTH_SUCCESS) {
    return util::Errorf("ошибка подключения к узлу: %w",
                        util::Errorf("ssh: unable to authenticate as %s: %s", opts.user, ssh_get_error(s)));
  }
  return c;
}

SshClient::~SshClient() {
  if (session_) {
    if (ssh_is_connected(session_)) ssh_disconnect(session_);
    ssh_free(session_);
  }
  if (fd_ >= 0) ::close(fd_);
}

namespace {

struct ExitInfo {
  std::string signal;
  ssh_channel_callbacks_struct callbacks{};
};

void OnExitSignal(ssh_session, ssh_channel, const char* signal, int, const char*, const char*, void* userdata) {
  static_cast<ExitInfo*>(userdata)->signal = signal ? signal : "";
}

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

CommandOutput SshClient::Session::Run(const std::string& command) {
  CommandOutput res;
  auto ch = static_cast<ssh_channel>(channel);
  ExitInfo exit;
  ssh_callbacks_init(&exit.callbacks);
  exit.callbacks.userdata = &exit;
  exit.callbacks.channel_exit_signal_function = OnExitSignal;
  ssh_set_channel_callbacks(ch, &exit.callbacks);

  if (ssh_channel_request_exec(ch, command.c_str()) != SSH_OK) {
    res.error = util::Error::New(ssh_get_error(session));
    ssh_remove_channel_callbacks(ch, &exit.callbacks);
    return res;
  }
  ssh_channel_send_eof(ch);
  char buf[65536];
  for (;;) {
    int n = ssh_channel_read_timeout(ch, buf, sizeof buf, 0, 100);
    if (n == SSH_ERROR) {
      res.error = util::Error::New(ssh_get_error(session));
      break;
    }
    if (n > 0) res.out.append(buf, size_t(n));
    int m;
    while ((m = ssh_channel_read_nonblocking(ch, buf, sizeof buf, 1)) > 0) res.err.append(buf, size_t(m));
    if (m == SSH_ERROR) {
      res.error = util::Error::New(ssh_get_error(session));
      break;
    }
    if (n == 0 && (ssh_channel_is_eof(ch) || !ssh_channel_is_open(ch))) {
      while ((m = ssh_channel_read(ch, buf, sizeof buf, 1)) > 0) res.err.append(buf, size_t(m));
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

util::Expected<std::unique_ptr<SftpClient>> SftpClient::Open(const ConnectOptions& opts) {
  auto ssh = SshClient::Dial(opts);
  if (!ssh) return util::Errorf("ошибка подключения к узлу: %w", ssh.error());
  std::unique_ptr<SftpClient> c(new SftpClient());
  c->ssh_ = std::move(ssh.value());
  c->sftp_ = sftp_new(c->ssh_->raw());
  if (!c->sftp_) return util::Errorf("ошибка запуска SFTP: %w", SshError(c->ssh_->raw()));
  if (sftp_init(c->sftp_) != SSH_OK) return util::Errorf("ошибка запуска SFTP: %w", c->LastError());
  return c;
}

SftpClient::~SftpClient() {
  if (sftp_) sftp_free(sftp_);
}

util::Error SftpClient::LastError() const {
  int code = sftp_get_error(sftp_);
  if (const char* text = SftpCodeText(code)) return util::Error::New(text);
  return util::Error::New(ssh_get_error(ssh_->raw()));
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
