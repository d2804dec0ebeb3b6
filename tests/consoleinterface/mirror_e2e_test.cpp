// `mirror download` and `mirror install` run as the built program. The download runs
// on this machine against a lab HTTPS server (curl in a mount namespace of the test
// whose /root holds a .curlrc trusting that server); every install runs its scripts
// only inside a lab node whose own paths were checked first.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "consoleinterface/mirror_download.h"
#include "lab/e2e.h"
#include "lab/https_fixture.h"
#include "lab/lab.h"
#include "util/build_settings.h"
#include "util/text.h"

namespace {

using teste2e::RunResult;
using testlab::RunLocal;
using mirrordownload::AfterFirstContact;
using mirrordownload::Download;
using mirrordownload::MakeTemp;
using mirrordownload::RemoveTree;
using mirrordownload::Sha256;
using mirrordownload::SizeOf;

// Resolved from the source directory at build time, so the tests find the script wherever they are
// run from; BuildArchive runs it with bash.
const std::string kArchiveScript = ORDCTL_SOURCE_DIR "/tests/consoleinterface/mirror_archive.sh";

// Failure text for assertions on a run: the command line, the exit status and both streams, so a
// failed check shows what the program printed.
std::string Describe(const RunResult& r) {
  return r.commandLine + "\nstatus " + std::to_string(r.status) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

// Three servers in a row, each in its own block, so each fixture is destroyed before the next one
// starts; all three share one temp tree and one curl home.
TEST(MirrorDownloadE2E, FullThenCutAndResumedToTheSameBytes) {
  // A non-empty reason means the lab cannot run here; the test is skipped with that reason rather
  // than failed.
  if (std::string why = testlab::Lab::Unavailable(); !why.empty()) TESTLAB_SKIP(why);
  const std::string base = MakeTemp("mirror-download");
  ASSERT_FALSE(base.empty());
  const std::string srv = base + "/srv", home = base + "/home", curlHome = base + "/curlhome";
  // versions.json is the release list the download reads before the archive (see the expected
  // requests). The archive is 6,000,000 random bytes, so a resumed file matches the digest only if
  // every byte is in place.
  ASSERT_EQ(RunLocal("mkdir -p " + srv + " " + home + " " + curlHome + " && echo '[\"\"]' > " + srv +
                     "/versions.json && head -c 6000000 /dev/urandom > " + srv + "/ordan-offline-downloader.tgz"),
            0);
  // Digest of the served file; every downloaded copy is compared with it.
  const std::string want = Sha256(srv + "/ordan-offline-downloader.tgz");
  std::string err;

  {
    auto server = testlab::HttpsFixture::ServeDir(srv, &err);
    ASSERT_TRUE(server) << err;
    // Download binds curlHome over /root, the home sudo gives curl, so only curl inside that
    // namespace reads this .curlrc and trusts the fixture's certificate.
    std::ofstream(curlHome + "/.curlrc") << "cacert = \"" << server->CertDir() << "/cert.pem\"\n";
    const std::string dest = base + "/full/new";  // missing: made by the download
    RunResult r = Download(curlHome, home, {"--source", server->Url("/ordan-offline-downloader.tgz"),
                                            "--destination", dest});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(Sha256(dest + "/ordan-offline-downloader.tgz"), want);
    struct stat st {};
    ASSERT_EQ(stat(dest.c_str(), &st), 0);
    // The destination directory that the download created must have exactly mode 0755, with no
    // setuid, setgid or sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // One release-list read, then exactly one archive request with no range: the fresh download
    // needed a single transfer.
    EXPECT_EQ(server->Requests(), (std::vector<std::string>{"GET /versions.json", "GET /ordan-offline-downloader.tgz"}));
  }
  {
    // The first transfer breaks after 2.5 MB; the next run goes on from there.
    auto server = testlab::HttpsFixture::ServeDir(srv, &err, "127.0.0.1", {"--cut-first", "2500000"});
    ASSERT_TRUE(server) << err;
    // Rewritten because each fixture has its own certificate directory; the previous .curlrc names
    // a certificate this server does not use.
    std::ofstream(curlHome + "/.curlrc") << "cacert = \"" << server->CertDir() << "/cert.pem\"\n";
    const std::string dest = base + "/cut";
    const std::string file = dest + "/ordan-offline-downloader.tgz";
    const std::vector<std::string> args = {"--source", server->Url("/ordan-offline-downloader.tgz"), "--destination",
                                           dest};
    // The server cuts this transfer, so the run must fail with status 1 and leave the partial file
    // behind.
    RunResult cut = Download(curlHome, home, args);
    EXPECT_EQ(cut.status, 1) << Describe(cut);
    // rfind(..., 0) == 0 is a prefix test. The error must name the exact curl command, including
    // the pin derived from this fixture's certificate, so the message changes if any curl option
    // changes.
    EXPECT_EQ(AfterFirstContact(cut.err).rfind("Error: ошибка скачивания архива образов: ошибка выполнения команды " +
                                mirrordownload::CurlCommand(file, server->Url("/ordan-offline-downloader.tgz"),
                                                            teste2e::RegistryPin(server->CertDir() + "/cert.pem")) +
                                    ": ",
                            0),
              0u)
        << cut.err;
    // The partial file holds exactly the 2,500,000 bytes sent before the cut; curl's `-C -`
    // resumes from the file's size.
    EXPECT_EQ(SizeOf(file), 2500000);
    // Same arguments again; the cut applies only to the first transfer, so this one completes.
    RunResult resumed = Download(curlHome, home, args);
    ASSERT_EQ(resumed.status, 0) << Describe(resumed);
    EXPECT_EQ(Sha256(file), want);
    // The second archive request carries the range "bytes=2500000-", which proves the run resumed
    // from the partial file and did not download it again.
    EXPECT_EQ(server->Requests(),
              (std::vector<std::string>{"GET /versions.json", "GET /ordan-offline-downloader.tgz", "GET /versions.json",
                                        "GET /ordan-offline-downloader.tgz bytes=2500000-"}));
  }
  {
    // A source whose registry does not serve the list of releases: nothing is fetched.
    auto server = testlab::HttpsFixture::ServeScript(R"({"routes": {}})", &err);
    ASSERT_TRUE(server) << err;
    // With no routes, versions.json is not served, so the registry check fails before any archive
    // request.
    RunResult r = Download(curlHome, home, {"--source", server->Url("/ordan-offline-downloader.tgz"),
                                            "--destination", base + "/refused"});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(AfterFirstContact(r.err).rfind("Error: ошибка проверки адреса реестра образов: ", 0), 0u) << r.err;
    // Only the release-list request reached the server.
    EXPECT_EQ(server->Requests(), (std::vector<std::string>{"GET /versions.json"}));
    // SizeOf returns -1 when stat fails, so the destination was never created.
    EXPECT_EQ(SizeOf(base + "/refused"), -1);
  }
  // RemoveTree deletes only paths under /tmp/ that are longer than "/tmp/" itself.
  RemoveTree(base);
}

// The scripts' calls on a node, one "sudo-user script args..." line each.
std::vector<std::string> ScriptCalls(const testlab::Node& node) {
  std::vector<std::string> out;
  for (const auto& c : node.Calls()) {
    // A call made without sudo is shown as "-". For example, root running `docker container
    // inspect x` gives "root docker container inspect x".
    std::string line = c.sudoUser.empty() ? "-" : c.sudoUser;
    line += " " + c.program;
    for (const auto& a : c.args) line += " " + a;
    out.push_back(line);
  }
  return out;
}

// The calls of a whole install with the default container, run through sudo by `sudoUser`.
std::vector<std::string> WholeInstallCalls(const std::string& sudoUser, const std::string& fqdn) {
  // The order a complete install runs its scripts in: image download at this build's version,
  // runtime check, two container-name checks, certificates for `fqdn`, then the mirror on port
  // 443.
  std::vector<std::string> calls = {
      "download_images.sh --version " + std::string(settings::kOrdctlVersion),
      "check_runtime.sh",
      "docker container inspect ord_offline_installer",
      "docker container inspect ord_ssl.sh",
      "gen_certs.sh --fqdn " + fqdn,
      "run_repos.sh --port 443 --container ord_offline_installer",
  };
  // Each line gets the sudo user in front, matching the format of ScriptCalls.
  for (auto& c : calls) c = sudoUser + " " + c;
  return calls;
}

// One lab node per test, plus a temp directory on this machine for archives; TearDown removes that
// directory.
class MirrorInstallE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    env_ = teste2e::Env::Start(1, &err);
    // The test is skipped only when the lab reports why it is unavailable; any other failed start
    // fails the test and shows err.
    if (!env_ && !testlab::Lab::Unavailable().empty()) TESTLAB_SKIP(testlab::Lab::Unavailable());
    ASSERT_TRUE(env_) << err;
    work_ = MakeTemp("mirror-e2e");
    ASSERT_FALSE(work_.empty());
  }
  void TearDown() override { RemoveTree(work_); }

  const testlab::Node& node() const { return env_->lab().node(0); }

  // An archive built by mirror_archive.sh without `omit`, at `path` on this machine.
  void BuildArchive(const std::string& path, const std::vector<std::string>& omit = {}) {
    // Names after the path are the files the script leaves out of the archive, as the
    // partial-archive case passes them.
    std::vector<std::string> args = {"/bin/bash", kArchiveScript, path};
    args.insert(args.end(), omit.begin(), omit.end());
    std::string out;
    ASSERT_EQ(RunLocal(teste2e::QuoteArgs(args), &out), 0) << out;
  }
  // The node back to no mirror: its own install directories, containers and calls gone.
  void ResetNode() {
    std::string out;
    // Removes both install directories used here (the default /opt/ordan and the remote
    // /home/ordadmin/mirror), the container state directory the docker checks read, and any
    // runtime-check output left by an earlier case. ClearCalls then makes ScriptCalls show only
    // the next run.
    ASSERT_EQ(node().Exec("rm -rf /opt/ordan /home/ordadmin/mirror /var/lib/ordlab/docker "
                          "/var/lib/ordlab/standin/check_runtime.out",
                          &out),
              0)
        << out;
    node().ClearCalls();
  }

  std::unique_ptr<teste2e::Env> env_;
  std::string work_;
};

// The output lines every successful install prints after its image step; the local and remote runs
// print different lines before these.
const std::string kDone =
    "\nПроверка хоста: ок\nПодготовка хоста: podman 4.9.3: ok\n\nок\nПроверка контейнеров: ок"
    "\nГенерация сертификатов: ок\nУстановка зеркала: ок\n";

TEST_F(MirrorInstallE2E, LocalInstallsInsideANode) {
  std::string err;
  // The built program is copied into the node so the local install runs there; an empty path means
  // the copy failed.
  const std::string program = teste2e::CopyProgramIntoNode(node(), env_->DefaultProgram(), &err);
  ASSERT_FALSE(program.empty()) << err;
  const std::string full = work_ + "/full.tgz";
  BuildArchive(full);
  // Every local case shares these arguments; each case appends its own extras.
  auto run = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"mirror", "install", "--local", "--address", "mirror.lab"};
    args.insert(args.end(), extra.begin(), extra.end());
    return teste2e::RunInNode(node(), program, args, std::chrono::seconds(60));
  };
  auto putArchive = [&](const std::string& archive, const std::string& nodePath) {
    std::string out;
    // The archive is written through the node's host path with mode 0644, so the program inside
    // the node reads it at `nodePath`.
    ASSERT_EQ(RunLocal("install -m 0644 " + util::ShellQuote(archive) + " " + util::ShellQuote(node().HostPath(nodePath)),
                       &out),
              0)
        << out;
  };

  {
    SCOPED_TRACE("every step, defaults");
    ResetNode();
    // The default archive path that a local install reads when no bundle is given.
    putArchive(full, "/tmp/ordan-offline-downloader.tgz");
    RunResult r = run({});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "\nРаспаковка архива: ок\nЗагрузка образов: ок" + kDone);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ScriptCalls(node()), WholeInstallCalls("root", "mirror.lab"));
    struct stat st {};
    ASSERT_EQ(stat(node().HostPath("/opt/ordan").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // A non-empty run_repos.sh shows the archive was unpacked into the install directory.
    EXPECT_EQ(SizeOf(node().HostPath("/opt/ordan/run_repos.sh")) > 0, true);
  }
  {
    SCOPED_TRACE("a bundle: no image download, the rest the same");
    ResetNode();
    putArchive(full, "/tmp/bundle.tgz");
    // The bundle path is given with a missing dist dir, so success shows the dist dir is never
    // read. The container name contains a space, to check how it is quoted.
    RunResult r = run({"--bundle", "/tmp/bundle.tgz", "--dist-dir", "/nonexistent", "--container-name", "reg 1",
                       "--container-port", "8443"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out.rfind("\nРаспаковка архива: ок\nЗагрузка образов: ок\nПроверка хоста: ок", 0), 0u) << r.out;
    auto calls = ScriptCalls(node());
    ASSERT_FALSE(calls.empty());
    // No download_images.sh call: the first call is the runtime check.
    EXPECT_EQ(calls.front(), "root check_runtime.sh");
    // The space in the container name reaches the script escaped with a backslash.
    EXPECT_EQ(calls.back(), "root run_repos.sh --port 8443 --container reg\\ 1");
  }
  {
    SCOPED_TRACE("an archive lacking two files");
    ResetNode();
    const std::string partial = work_ + "/partial.tgz";
    // Two files are left out of the archive, so the host check has two problems to report.
    BuildArchive(partial, {"gen_certs.sh", "images/exports/ord_ssl.tar"});
    putArchive(partial, "/tmp/ordan-offline-downloader.tgz");
    RunResult r = run({});
    EXPECT_EQ(r.status, 1) << Describe(r);
    // The output stops at the failed host check, with no line break after it.
    EXPECT_EQ(r.out, "\nРаспаковка архива: ок\nЗагрузка образов: ок\nПроверка хоста: ошибка");
    // Both missing files come back in one aggregated error, so the check goes on past the first
    // missing file.
    EXPECT_NE(r.err.find("ошибка проверки параметров узла ошибка проверки узла: 2 errors occurred:\n\t* ошибка "
                         "проверки файла /opt/ordan/gen_certs.sh: "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\n\t* ошибка проверки файла /opt/ordan/images/exports/ord_ssl.tar: "), std::string::npos)
        << r.err;
    EXPECT_EQ(ScriptCalls(node()).size(), 1u);  // only download_images.sh ran
  }
  {
    SCOPED_TRACE("a container ord_ssl.sh running");
    ResetNode();
    putArchive(full, "/tmp/ordan-offline-downloader.tgz");
    std::string out;
    // A file named after a container in this directory makes the docker checks see that container
    // as already existing.
    ASSERT_EQ(node().Exec("mkdir -p /var/lib/ordlab/docker/containers && touch /var/lib/ordlab/docker/containers/ord_ssl.sh",
                          &out),
              0)
        << out;
    RunResult r = run({});
    EXPECT_EQ(r.status, 1) << Describe(r);
    // Only the end of the output is compared: the run stops at the container check.
    EXPECT_EQ(r.out.substr(r.out.size() - std::string("\nПроверка контейнеров: ошибка").size()),
              "\nПроверка контейнеров: ошибка");
    EXPECT_EQ(r.err,
              "Error: Ошибка инсталляции зеркала реестра образов и пакетов: ошибка проверки контейнеров ошибка проверки "
              "имен контейнеров: 1 error occurred:\n\t* ошибка проверки имени контейнера ord_ssl.sh: контейнер "
              "ord_ssl.sh уже существует\n\n\n");
    auto calls = ScriptCalls(node());
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "root docker container inspect ord_ssl.sh");  // no certificates, no mirror
  }
  {
    SCOPED_TRACE("check_runtime.sh reporting an error with status 0");
    ResetNode();
    putArchive(full, "/tmp/ordan-offline-downloader.tgz");
    std::string out;
    // The runtime script prints this error text while still exiting with 0; the program must still
    // treat it as a failure.
    ASSERT_EQ(node().Exec("mkdir -p /var/lib/ordlab/standin && echo 'error: podman not found' > "
                          "/var/lib/ordlab/standin/check_runtime.out",
                          &out),
              0)
        << out;
    RunResult r = run({});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.out, "\nРаспаковка архива: ок\nЗагрузка образов: ок\nПроверка хоста: ок\nПодготовка хоста: ошибка");
    EXPECT_EQ(r.err,
              "Error: Ошибка инсталляции зеркала реестра образов и пакетов: ошибка развертывания рантайма ошибка "
              "выполнения команды cd '/opt/ordan';\n\t      sudo ./check_runtime.sh;\n");
    // Nothing ran after the runtime check.
    EXPECT_EQ(ScriptCalls(node()).back(), "root check_runtime.sh");
  }
}

TEST_F(MirrorInstallE2E, RemoteInstallOverSsh) {
  const std::string dist = work_ + "/dist";  // the same path on the node lies in its own /tmp
  ASSERT_EQ(RunLocal("mkdir -p " + util::ShellQuote(dist)), 0);
  BuildArchive(dist + "/ordan-offline-downloader.tgz");
  ResetNode();
  // An empty result means the node's own paths passed the check; the remote install is run only
  // after that.
  ASSERT_EQ(node().CheckOwnPaths(), "");
  // The SSH options that both remote cases append.
  const std::vector<std::string> ssh = {"--address", node().addr, "--ssh-user", testlab::Lab::kSudoUser,
                                        "--ssh-private-key", env_->keyPath()};
  {
    SCOPED_TRACE("a bundle refused before any connection");
    // sshd writes to this log on every connection, so an unchanged size means no connection was
    // made. SizeOf gives -1 for a missing log, and the comparison still holds.
    const std::string log = node().dir + "/ssh/sshd.log";
    const off_t before = SizeOf(log);
    std::vector<std::string> args = {"mirror", "install", "--bundle", dist + "/ordan-offline-downloader.tgz"};
    args.insert(args.end(), ssh.begin(), ssh.end());
    // env_->Run starts the program on this machine; it reaches the node only over SSH.
    RunResult r = env_->Run(args, std::chrono::seconds(30));
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.err,
              "Error: Ошибка инсталляции зеркала реестра образов и пакетов: Установка из бандла доступна только для "
              "локальной машины\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(SizeOf(log), before);  // sshd saw no connection
  }
  {
    SCOPED_TRACE("the whole install");
    // A non-default install directory, checked below for its mode and owner.
    std::vector<std::string> args = {"mirror", "install", "--dist-dir", dist, "--install-dir", "/home/ordadmin/mirror"};
    args.insert(args.end(), ssh.begin(), ssh.end());
    RunResult r = env_->Run(args, std::chrono::seconds(120));
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "\nЗагрузка архива на удаленный хост: ок\nРаспаковка архива: ок\nЗагрузка образов: ок" + kDone);
    // The archive on the node is this one, in the node's own /tmp.
    EXPECT_EQ(Sha256(node().HostPath(dist + "/ordan-offline-downloader.tgz")), Sha256(dist + "/ordan-offline-downloader.tgz"));
    struct stat st {};
    ASSERT_EQ(stat(node().HostPath("/home/ordadmin/mirror").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);  // only its owner can replace the scripts root runs
    EXPECT_EQ(st.st_uid, 62001u);          // ordadmin
    // Every script runs through sudo as ordadmin, and the certificates are made for the node's
    // address.
    EXPECT_EQ(ScriptCalls(node()), WholeInstallCalls("ordadmin", node().addr));
  }
}

}  // namespace
