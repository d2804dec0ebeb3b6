// HostExec of a Linux machine reached over SSH (commands) and SFTP (files).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "hostinterface/host_exec.h"
#include "hostremote/known_hosts.h"
#include "hostremote/ssh_client.h"

namespace hostremote {

// Every operation opens its own connection on port 22 and closes it before it
// returns, unless the calling thread holds the host's connection (HoldConnection):
// then its operations share one connection, and an SFTP session on it once a file
// operation needs one. Nothing is shared between threads, so one value may be used
// from several tasks at once. Without root rights the account reaches root-owned
// files with sudo (no password).
class RemoteLinuxHost : public hostinterface::HostExec {
 public:
  std::string ManagementAddr;  // JSON "mgmtaddr"; address or host name, no port
  std::string User;
  std::string PrivateKey;  // the private key file's content
  std::string Password;    // optional

  // Known-hosts files: the administrator's (read and recorded into) and the system's.
  std::string KnownHostsPath = DefaultKnownHostsPath();
  std::string SystemKnownHostsPath = kSystemKnownHostsPath;
  // Limit for the TCP connection and the SSH set-up.
  std::chrono::milliseconds ConnectTimeout{std::chrono::seconds(30)};
  // SSH port: the installer always uses 22 (tests reach nodes through relays).
  int Port = 22;

  RemoteLinuxHost() = default;
  RemoteLinuxHost(std::string addr, std::string user, std::string privateKey, std::string password = "",
                  std::string knownHostsPath = DefaultKnownHostsPath());

  template <class V, class Self>
  static void Fields(V& v, Self& self) {
    v.Field("ManagementAddr", "mgmtaddr", self.ManagementAddr);
  }

  std::string GetManagementAddr() const override { return ManagementAddr; }
  std::string GetManagementAddress() const { return ManagementAddr; }
  std::string GetUser() const { return User; }
  std::string GetPassword() const { return Password; }
  // True exactly when User is "root".
  bool IsRoot() const override { return User == "root"; }

  // An open, authenticated connection (host key checked). The set-up gives up when
  // `ctx` ends.
  util::Expected<std::unique_ptr<SshClient>> GetSSHClient(const util::Context& ctx = util::Context()) const;
  // An SFTP session on a new connection.
  util::Expected<std::unique_ptr<SftpClient>> GetSFTPClient(const util::Context& ctx = util::Context()) const;

  hostinterface::ExecResult ExecuteShellCommand(const util::Context& ctx, const std::string& command) override;
  hostinterface::ExecResult ExecuteShellCommandWithEnvVars(const util::Context& ctx, const std::string& command,
                                                           const hostinterface::Env& env) override;
  hostinterface::ExecResult ExecuteShellCommands(const util::Context& ctx,
                                                 const std::vector<std::string>& commands) override;
  // One connection, one session per command; a failed command ends the list (the
  // rest do not run). Output of the commands before a failed last one is kept.
  hostinterface::ExecResult ExecuteShellCommandsWithEnvVars(const util::Context& ctx,
                                                            const std::vector<std::string>& commands,
                                                            const hostinterface::Env& env) override;

  // Writes over SFTP; with asRoot as another user than root the file is staged in the
  // account's working directory and put in place with sudo (owner root).
  util::Error WriteFileToHost(const util::Context& ctx, bool asRoot, std::istream& source, const std::string& path,
                              mode_t mode);
  util::Error WriteFile(const util::Context& ctx, bool asRoot, std::istream& source, const std::string& path,
                        mode_t mode) override;
  // Copies a local file to the host as root, keeping its mode.
  util::Error CopyFileToHost(const util::Context& ctx, const std::string& localPath, const std::string& remotePath);
  // Copies a remote file to a local path (through a temporary copy when sudo is needed);
  // the local file is touched only once the remote file is open.
  util::Error CopyFileFromHost(const util::Context& ctx, bool asRoot, const std::string& remotePath,
                               const std::string& localPath);
  util::Expected<std::string> ReadFile(const util::Context& ctx, bool asRoot, const std::string& path) override;
  // One SFTP session for all, and one SSH connection for the commands sudo needs.
  std::vector<util::Error> WriteFiles(const util::Context& ctx, bool asRoot,
                                      const std::vector<hostinterface::FileToWrite>& files) override;
  std::vector<util::Expected<std::string>> ReadFiles(const util::Context& ctx, bool asRoot,
                                                     const std::vector<std::string>& paths) override;
  // Existence checks over SFTP; asRoot as another user than root gives ErrNonRoot.
  util::Error CheckFileExist(const util::Context& ctx, bool asRoot, const std::string& path) override;
  util::Error CheckDirectoryExist(const util::Context& ctx, bool asRoot, const std::string& path) override;

  // A connection kept by this thread for this host: dialled at the first operation
  // that needs it, dialled again when it is found gone, closed with the last hold.
  hostinterface::ConnectionHold HoldConnection() override;

 private:
  struct Link;
  // Where one operation's commands go: a connection of the operation's own (dialled
  // on first need, closed at the end of the operation) or the held one.
  class Conn {
   public:
    Conn() = default;
    explicit Conn(std::shared_ptr<Link> link);
    std::unique_ptr<SshClient>& client();
    // The connection failed: the operation's own one is closed; a held one is let go
    // (at the next operation when a file operation is still using it).
    void Lost();
    // A held connection that was open before this operation, which is not in the
    // middle of a file transfer: a first command it cannot start goes over a new one.
    bool MayRedial() const;

   private:
    std::shared_ptr<Link> link_;
    std::unique_ptr<SshClient> own_;
  };
  // The SFTP session of one file operation: on the operation's own connection, or on
  // the held one (marked busy meanwhile).
  struct FileOp {
    Conn conn;
    SftpClient* sftp = nullptr;
    std::unique_ptr<SftpClient> own;
    std::shared_ptr<Link> link;
    ~FileOp();
  };
  // The link this thread holds for this host, if any.
  std::shared_ptr<Link> heldLink() const;
  // Opens the SFTP session of a file operation; the error is what the caller reports
  // as "ошибка подключения к узлу: %w".
  util::Error openFileOp(const util::Context& ctx, FileOp& op);

  ConnectOptions Options() const;
  bool NeedsSudo(bool asRoot) const { return asRoot && User != "root"; }
  util::Error getFileStat(const util::Context& ctx, bool asRoot, const std::string& path, bool* isDir);
  util::Expected<std::string> makeCopyOfRootOnlyReadFile(SftpClient& sftp, Conn& ssh,
                                                         const std::string& remotePath);
  // The commands over `conn`, dialled first when it has no connection.
  // A command cut by the end of `ctx` fails with the context's reason.
  hostinterface::ExecResult runOver(Conn& conn, const std::vector<std::string>& commands,
                                    const hostinterface::Env& env, const util::Context& ctx = util::Context());
  util::Error writeOver(SftpClient& sftp, Conn& ssh, bool asRoot, std::istream& source,
                        const std::string& path, mode_t mode);
  // Uploads source: to path itself, or (sudo) to a temporary file of the account that
  // moveOver then puts in place as root. Returns where the content went. `home`, when
  // given, keeps the account's working directory for the next file of a batch.
  util::Expected<std::string> stageOver(SftpClient& sftp, bool sudo, std::istream& source, const std::string& path,
                                        mode_t mode, std::string* home = nullptr);
  util::Error moveOver(SftpClient& sftp, Conn& ssh, const std::string& staging,
                       const std::string& path);
  // `prepared`: a copy for the account made beforehand, read instead of the file and
  // left for the caller to remove.
  util::Expected<std::string> readInto(SftpClient& sftp, Conn& ssh, bool asRoot,
                                       const std::string& path, const std::string& prepared = "");
  // Removes a temporary file of the account (over SFTP, else with rm over SSH).
  void removeTemporary(SftpClient& sftp, const std::string& path);
  // Reads a remote file: once it is open, `begin` gets the size the server reports (0
  // when unknown) and may refuse; then `sink` gets each piece in order.
  template <class Begin, class Sink>
  util::Error readRemote(const util::Context& ctx, bool asRoot, const std::string& remotePath, Begin&& begin, Sink&& sink,
                         const char* sinkMessage, const std::string& sinkPath);
  template <class Begin, class Sink>
  util::Error readOver(SftpClient& sftp, Conn& ssh, bool asRoot, const std::string& remotePath,
                       Begin&& begin, Sink&& sink, const char* sinkMessage, const std::string& sinkPath,
                       const std::string& prepared = "");
};

using RemoteLinuxHostPtr = std::shared_ptr<RemoteLinuxHost>;

}  // namespace hostremote
