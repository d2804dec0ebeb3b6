// One SSH connection (and an SFTP session on it), closed by the destructor.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "hostinterface/host_exec.h"
#include "util/error.h"

struct ssh_session_struct;
struct sftp_session_struct;

namespace hostremote {

struct ConnectOptions {
  std::string addr;  // host name or address
  int port = 22;     // the installer always uses 22
  std::string user;
  std::string privateKey;  // PEM or OpenSSH text of an unencrypted key, may be empty
  std::string password;    // may be empty
  std::string knownHostsPath;
  std::string systemKnownHostsPath;
  std::chrono::milliseconds timeout{30000};  // TCP connection and SSH set-up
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
  static util::Expected<std::unique_ptr<SshClient>> Dial(const ConnectOptions& opts);
  ~SshClient();
  SshClient(const SshClient&) = delete;
  SshClient& operator=(const SshClient&) = delete;

  // A new session for one command. Env requests that the server refuses go to
  // *envErrors; the command does not run when *envErrors (or `stop`) is not empty.
  struct Session;
  util::Expected<std::unique_ptr<Session>> OpenSession();
  ssh_session_struct* raw() const { return session_; }

 private:
  SshClient() = default;
  ssh_session_struct* session_ = nullptr;
  int fd_ = -1;
};

// A channel of SshClient for one command; closed by the destructor.
struct SshClient::Session {
  ~Session();
  // Asks the server to set one variable; the server's refusal is the error.
  util::Error SetEnv(const std::string& name, const std::string& value);
  // Runs the command, empty standard input, reading both output streams to the end.
  CommandOutput Run(const std::string& command);

  void* channel = nullptr;
  ssh_session_struct* session = nullptr;
};

class SftpClient {
 public:
  // An SFTP session on a new connection. Errors: those of Dial wrapped once more in
  // "ошибка подключения к узлу: %w", and the SFTP start-up failure.
  static util::Expected<std::unique_ptr<SftpClient>> Open(const ConnectOptions& opts);
  ~SftpClient();
  SftpClient(const SftpClient&) = delete;
  SftpClient& operator=(const SftpClient&) = delete;

  sftp_session_struct* raw() const { return sftp_; }
  SshClient& ssh() const { return *ssh_; }
  // The last SFTP failure as an error ("no such file", "permission denied", ...).
  util::Error LastError() const;
  // True when the last failure was "no such file".
  bool LastWasNotFound() const;
  // Largest write request the server takes.
  size_t WriteChunk() const;

 private:
  SftpClient() = default;
  std::unique_ptr<SshClient> ssh_;
  sftp_session_struct* sftp_ = nullptr;
};

}  // namespace hostremote
