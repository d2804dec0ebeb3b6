// The offline mirror: the steps that fetch the offline archive, put it on the mirror
// host, unpack and check it, and run the archive's own scripts there. Every step runs
// through the host's HostExec, so the same steps serve the local machine and a remote
// host; every path and address put into a command is shell-quoted.
#pragma once

#include <sys/types.h>

#include <array>
#include <iostream>
#include <string>

#include "hostinterface/host_exec.h"
#include "util/context.h"
#include "util/error.h"

namespace mirror {

// File name of the offline archive, in the destination or dist directory.
inline constexpr char ArchiveName[] = "ordan-offline-downloader.tgz";
// Container that must be free besides the registry container.
inline constexpr char SslContainerName[] = "ord_ssl.sh";
// Mode of the directories the steps create. The install directory holds the scripts
// root runs, so nobody but its owner may write there.
inline constexpr mode_t DirMode = 0755;

// One path of the unpacked tree (relative to the install directory).
struct TreeEntry {
  const char* path;
  bool directory;
};
// What an unpacked archive must hold: the files first, then the directories.
inline constexpr std::array<TreeEntry, 9> RequiredTree = {{
    {"certs/ordan.gpg", false},
    {"check_runtime.sh", false},
    {"gen_certs.sh", false},
    {"run_repos.sh", false},
    {"images/exports/ord_offline_installer.tar", false},
    {"images/exports/ord_ssl.tar", false},
    {"images/runtime/podman-linux-amd64.tar.gz", false},
    {"images/registry/docker/registry/v2/repositories/", true},
    {"images/registry/docker/registry/v2/blobs/sha256/", true},
}};

using hostinterface::HostExecPtr;

// Makes `path` (parents included, mode DirMode) unless it is a directory already.
util::Error createDir(const util::Context& ctx, const HostExecPtr& host, const std::string& path);

// Creates the destination and downloads `source` into destination/ArchiveName with
// curl, resuming a partly written archive, within the limits of every download. An
// HTTP error status fails and leaves the archive as it was. With `pinnedKey` (the
// "sha256//BASE64" recorded for a registry the trust store does not vouch for) the
// server must present that key instead of a certificate the store verifies.
util::Error DownloadArchive(const util::Context& ctx, const HostExecPtr& host, const std::string& source,
                            const std::string& destination, const std::string& pinnedKey = "");
// Creates `distDir` on the host and copies the local distDir/ArchiveName to the same path there.
util::Error UploadDistr(const util::Context& ctx, const HostExecPtr& host, const std::string& distDir);
// Creates the install directory, checks the archive is on the host, unpacks it.
util::Error UnpackDistrib(const util::Context& ctx, const HostExecPtr& host, const std::string& installDir,
                          const std::string& archive);
// "tar -xzf ARCHIVE -C DIR".
util::Error UnpackOfflineImage(const util::Context& ctx, const HostExecPtr& host, const std::string& archive,
                               const std::string& installDir);
// Every entry of RequiredTree must exist (checked as root when the account is root, else
// with the account's own rights); all missing ones are reported.
util::Error CheckHost(const util::Context& ctx, const HostExecPtr& host, const std::string& installDir);
// Runs check_runtime.sh; output holding "error" fails. The output goes to `console`.
util::Error InstallRuntime(const util::Context& ctx, const HostExecPtr& host, const std::string& installDir,
                           std::ostream& console = std::cout);
// Neither `name` nor SslContainerName may name an existing container.
util::Error CheckContainerNames(const util::Context& ctx, const HostExecPtr& host, const std::string& name);
// Fails when a container `name` exists.
util::Error CheckContainerExists(const util::Context& ctx, const HostExecPtr& host, const std::string& name);
// gen_certs.sh --fqdn ADDRESS.
util::Error GenerateCerts(const util::Context& ctx, const HostExecPtr& host, const std::string& address,
                          const std::string& installDir);
// download_images.sh --version VERSION.
util::Error DownloadImages(const util::Context& ctx, const HostExecPtr& host, const std::string& installDir,
                           const std::string& version);
// run_repos.sh --port PORT --container NAME.
util::Error InstallMirror(const util::Context& ctx, const HostExecPtr& host, const std::string& installDir,
                          const std::string& containerName, const std::string& containerPort);
// Copies one local file to the host as root, keeping its permission bits; streamed.
util::Error CopyFileToHost(const util::Context& ctx, const HostExecPtr& host, const std::string& localPath,
                           const std::string& hostPath);

}  // namespace mirror
