// One SSH connection (and an SFTP session on it), closed by the destructor.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "hostinterface/host_exec.h"
#include "util/context.h"
#include "util/error.h"

struct ssh_session_struct;
struct sftp_session_struct;

namespace hostremote {

// A node that stops answering, and how soon that is noticed (one bound for every wait
// on a connection once it is set up; the set-up itself has ConnectOptions::timeout):
//  - while a command runs, a node that has sent nothing for kAliveInterval gets an SSH
//    keep-alive request, which it must answer; once it has sent nothing for
//    kDeadAfter the command fails with "нет ответа от узла <addr> в течение 30s".
//    A dead node is thus given up 30 s after its last packet (or after the start of
//    the command, when the connection was quiet before it), at most 30.1 s.
//  - the TCP connection sends keep-alive probes after kAliveInterval of quiet, every
//    kTcpProbeInterval, with a user timeout of kDeadAfter: the system drops the
//    connection once the node has acknowledged nothing for 30 s (checked every 5 s),
//    so every other wait (a file transfer, opening a channel, a reply over SFTP)
//    ends within 35 s of the node's last packet as well.
inline constexpr std::chrono::seconds kAliveInterval{10};
inline constexpr std::chrono::seconds kDeadAfter{30};
inline constexpr std::chrono::seconds kTcpProbeInterval{5};

struct ConnectOptions {
  std::string addr;  // host name or address
  int port = 22;     // the installer always uses 22
  std::string user;
  std::string privateKey;  // PEM or OpenSSH text of an unencrypted key, may be empty
  std::string password;    // may be empty
  std::string knownHostsPath;
  std::string systemKnownHostsPath;
  // One limit for the whole set-up: name resolution, TCP connection, key exchange
  // and authentication. Waits after the set-up have no limit of their own.
  std::chrono::milliseconds timeout{30000};
};

// Output of one remote command.
struct CommandOutput {
  std::string out;
  std::string err;
  util::Error error;  // non-zero exit ("exit status 1"), signal, or a failed session
};

class SshClient {
 public:
  // Parses the key, connects, verifies the host key against the known-hosts files
  // (recording a new host), authenticates. Errors: "ошибка парсинга ключа : %w",
  // "некорретные данные для подключения к узлу", "ошибка подключения к узлу: %w".
  // The set-up ends early when `ctx` ends (an interrupted run, within about 100 ms):
  // the error then says why the context ended.
  static util::Expected<std::unique_ptr<SshClient>> Dial(const ConnectOptions& opts,
                                                        const util::Context& ctx = util::Context());
  ~SshClient();
  SshClient(const SshClient&) = delete;
  SshClient& operator=(const SshClient&) = delete;

  // A new session (channel) for one command.
  struct Session;
  util::Expected<std::unique_ptr<Session>> OpenSession();
  ssh_session_struct* raw() const { return session_; }
  const std::string& addr() const { return addr_; }

  // For waits on the node: asks a node silent for kAliveInterval for an answer, and
  // fails (cutting the connection) once it has been silent for kDeadAfter.
  util::Error CheckAlive();
  // The connection failed under a wait: the library's reason, naming the node.
  util::Error Lost() const;
  // Limit of the library's own waits from now on; zero: none.
  void SetWait(std::chrono::milliseconds limit);
  // False once the connection is known to be gone (closed by either side, or cut as
  // dead); a connection kept for later operations is dialled again then.
  bool Usable() const;

 private:
  SshClient() = default;
  std::chrono::milliseconds Silence() const;

  ssh_session_struct* session_ = nullptr;
  std::string addr_;
  std::chrono::steady_clock::time_point heard_;  // last data from the node seen by Run
  bool cut_ = false;
};

// A channel of SshClient for one command; closed by the destructor.
struct SshClient::Session {
  ~Session();
  // Asks the server to set one variable; the server's refusal is the error.
  util::Error SetEnv(const std::string& name, const std::string& value);
  // Runs the command, empty standard input, reading both output streams to the end
  // and waiting for the exit status, for as long as the node answers (see kDeadAfter).
  // When `ctx` ends meanwhile the command is sent SIGTERM, the channel is closed and
  // the error says why the context ended.
  CommandOutput Run(const std::string& command, const util::Context& ctx = util::Context());

  void* channel = nullptr;
  ssh_session_struct* session = nullptr;
  SshClient* client = nullptr;
};

class SftpClient {
 public:
  // An SFTP session on a new connection. Errors: those of Dial wrapped once more in
  // "ошибка подключения к узлу: %w", and the SFTP start-up failure.
  static util::Expected<std::unique_ptr<SftpClient>> Open(const ConnectOptions& opts,
                                                         const util::Context& ctx = util::Context());
  // An SFTP session on an open connection, which must outlive it. Error: the SFTP
  // start-up failure.
  static util::Expected<std::unique_ptr<SftpClient>> OpenOn(SshClient& ssh);
  ~SftpClient();
  SftpClient(const SftpClient&) = delete;
  SftpClient& operator=(const SftpClient&) = delete;

  sftp_session_struct* raw() const { return sftp_; }
  SshClient& ssh() const { return *conn_; }
  // The last SFTP failure as an error ("no such file", "permission denied", ...).
  util::Error LastError() const;
  // True when the last failure was "no such file".
  bool LastWasNotFound() const;
  // Largest write request the server takes.
  size_t WriteChunk() const;

 private:
  SftpClient() = default;
  std::unique_ptr<SshClient> ssh_;  // the connection when it is this session's own
  SshClient* conn_ = nullptr;       // the connection the session runs on
  sftp_session_struct* sftp_ = nullptr;
};

}  // namespace hostremote
