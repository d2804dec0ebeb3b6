/*
 * Tests the separate install steps against a MirrorHost, or against the real machine where file
 * modes matter. The tests fix the exact shell text each step sends and how its values are quoted,
 * and how a failure is worded with the command and its cause. They also cover when a directory is
 * made and with which mode, and that CheckHost walks the whole required tree collecting every
 * miss. The rest covers how runtime output decides success, that both container names are
 * inspected, that an upload keeps bytes and mode, and in what order unpacking checks its
 * arguments.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "hostlocal/local_linux_host.h"
#include "mirror/mirror_fake_host.h"
#include "mirror/mirror.h"

namespace {

using testing_mirror::MirrorHost;
// One default context, shared by every call in the file.
util::Context ctx;

// A hostile directory name: blanks, a quote and a command separator stay one word.
const std::string kDir = "/opt/it's here;touch x";
// kDir in single quotes: each inner ' closes the quote, adds an escaped quote and reopens, so it's
// becomes 'it'\''s, and ";" and the blanks stay literal.
const std::string kQuotedDir = "'/opt/it'\\''s here;touch x'";

// A call to one step on a fake host, and the single command it must send.
struct StepCase {
  const char* name;
  std::function<util::Error(const mirror::HostExecPtr&)> run;
  std::string command;
};

// Values with $(...) and backticks must also stay inside single quotes, so the shell never expands
// them. The tabs and spaces after each "\n" belong to the expected text and must match byte for
// byte.
TEST(MirrorSteps, ScriptCommandsQuoteEveryPathAndValue) {
  const std::vector<StepCase> cases = {
      {"InstallRuntime",
       [](const mirror::HostExecPtr& h) {
         // The script's output goes to a stream that is then discarded; only the command matters
         // here.
         std::ostringstream out;
         return mirror::InstallRuntime(ctx, h, kDir, out);
       },
       "cd " + kQuotedDir + ";\n\t      sudo ./check_runtime.sh;"},
      {"GenerateCerts", [](const mirror::HostExecPtr& h) { return mirror::GenerateCerts(ctx, h, "mirror.lab $(id)", kDir); },
       "cd " + kQuotedDir + ";\n\tsudo ./gen_certs.sh --fqdn 'mirror.lab $(id)';\n\t"},
      {"DownloadImages", [](const mirror::HostExecPtr& h) { return mirror::DownloadImages(ctx, h, kDir, "2.5.2"); },
       "cd " + kQuotedDir + ";\n\tsudo ./download_images.sh --version '2.5.2';"},
      {"InstallMirror",
       [](const mirror::HostExecPtr& h) { return mirror::InstallMirror(ctx, h, kDir, "reg `x`", "8443"); },
       "cd " + kQuotedDir + ";\n\t       sudo ./run_repos.sh --port '8443' --container 'reg `x`';"},
      {"UnpackOfflineImage",
       [](const mirror::HostExecPtr& h) { return mirror::UnpackOfflineImage(ctx, h, "/tmp/a b.tgz", kDir); },
       "tar -xzf '/tmp/a b.tgz' -C " + kQuotedDir},
  };
  for (const auto& c : cases) {
    auto host = std::make_shared<MirrorHost>();
    // A fresh fake host answers every command without error, so each step must succeed.
    EXPECT_FALSE(c.run(host)) << c.name;
    ASSERT_EQ(host->commands.size(), 1u) << c.name;
    EXPECT_EQ(host->commands[0], c.command) << c.name;
    // Scripts get no variables of their own.
    ASSERT_EQ(host->envs.size(), 1u) << c.name;
    // The override records the environment of each command, so one entry also shows that the step
    // ran through ExecuteShellCommandWithEnvVars.
    EXPECT_TRUE(host->envs[0].empty()) << c.name;
  }
}

// Every command that starts with "cd " fails. The message carries the full command, tabs and
// newlines included, then ": " and the host's error.
TEST(MirrorSteps, FailingScriptNamesTheCommand) {
  auto host = std::make_shared<MirrorHost>();
  host->On("cd ", testing_nodes::FakeHost::Reply{"", "exit status 2"});
  util::Error err = mirror::GenerateCerts(ctx, host, "m.lab", "/opt/ordan");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(),
            "ошибка выполнения команды cd '/opt/ordan';\n\tsudo ./gen_certs.sh --fqdn 'm.lab';\n\t: exit status 2");
}

// The fake host has no directories, so the destination is made first. curl always writes to
// ordan-offline-downloader.tgz in it, whatever the URL's file name, and -C - resumes a partial
// file. A 416 reply, which a complete file gets on resume, counts as success; any other failure
// exits with curl's own code. The transfer stops if it runs below 1024 bytes per second for 30
// seconds.
TEST(MirrorSteps, DownloadArchiveCreatesTheDestinationAndResumes) {
  auto host = std::make_shared<MirrorHost>();
  EXPECT_FALSE(mirror::DownloadArchive(ctx, host, "https://reg.lab:8443/a b/ordan-offline-downloader.tgz", "/data/in"));
  ASSERT_EQ(host->commands.size(), 2u);
  EXPECT_EQ(host->commands[0], "umask 022 && mkdir -m 0755 -p '/data/in'");
  EXPECT_EQ(host->commands[1],
            "code=$(sudo curl --fail --silent --show-error --connect-timeout 30 --speed-limit 1024 --speed-time 30 "
            "--write-out '%{http_code}' -o '/data/in/ordan-offline-downloader.tgz' -C - "
            "'https://reg.lab:8443/a b/ordan-offline-downloader.tgz') || { rc=$?; [ \"$code\" = 416 ] || exit $rc; }");
}

// With a pin, --insecure skips checking the certificate chain and --pinnedpubkey requires the
// server key to match the given hash instead; the pin is passed quoted, as is.
TEST(MirrorSteps, DownloadArchiveFromAPinnedRegistryChecksItsKey) {
  auto host = std::make_shared<MirrorHost>();
  EXPECT_FALSE(mirror::DownloadArchive(ctx, host, "https://reg.lab:8443/o.tgz", "/data/in", "sha256//q+/="));
  ASSERT_EQ(host->commands.size(), 2u);
  EXPECT_EQ(host->commands[1],
            "code=$(sudo curl --insecure --pinnedpubkey 'sha256//q+/=' --fail --silent --show-error "
            "--connect-timeout 30 --speed-limit 1024 --speed-time 30 --write-out '%{http_code}' -o "
            "'/data/in/ordan-offline-downloader.tgz' -C - 'https://reg.lab:8443/o.tgz') || { rc=$?; [ \"$code\" = 416 ] "
            "|| exit $rc; }");
}

// The directory is checked with the account's own rights. It is made, with parents and mode 0755,
// only when the check answers ErrPathNotFound. Any other check error is wrapped and nothing is
// made, and a failing mkdir is wrapped with the host's error and its stdout. An empty path is
// refused before any check.
TEST(MirrorCreateDir, CreatesOnlyWhatIsMissing) {
  struct Case {
    const char* name;
    bool exists;
    std::string checkError;
    std::string mkdirError;
    std::vector<std::string> commands;
    std::string error;
  } cases[] = {
      {"existing directory used as it is", true, "", "", {}, ""},
      {"missing directory made with parents, 0755", false, "", "", {"umask 022 && mkdir -m 0755 -p '/a b/c'"}, ""},
      {"check failing otherwise: nothing made", false, "permission denied", "", {},
       "ошибка проверки директории /a b/c: permission denied"},
      {"mkdir failing", false, "", "exit status 1", {"umask 022 && mkdir -m 0755 -p '/a b/c'"},
       "ошибка проверки директории /a b/c: ошибка выполнения: exit status 1, stdout: mkdir said"},
  };
  for (const auto& c : cases) {
    auto host = std::make_shared<MirrorHost>();
    if (c.exists) host->dirs.insert("/a b/c");
    host->checkError = c.checkError;
    // Only commands that start with "umask 022 && mkdir" fail here, with "mkdir said" as their
    // stdout.
    if (!c.mkdirError.empty()) host->On("umask 022 && mkdir", testing_nodes::FakeHost::Reply{"mkdir said", "ошибка выполнения: " + c.mkdirError});
    util::Error err = mirror::createDir(ctx, host, "/a b/c");
    EXPECT_EQ(err.message(), c.error) << c.name;
    EXPECT_EQ(host->commands, c.commands) << c.name;
    ASSERT_FALSE(host->checks.empty()) << c.name;
    EXPECT_FALSE(host->checks[0].asRoot) << c.name;  // checked with the account's own rights
  }
  auto host = std::make_shared<MirrorHost>();
  EXPECT_EQ(mirror::createDir(ctx, host, "").message(), "не задан путь к директории");
  EXPECT_TRUE(host->checks.empty());
}

// On the machine itself: the directory and its missing parents are made writable by
// the owner only, whatever the umask of the process.
TEST(MirrorCreateDir, LocalDirectoriesAreNotWritableByOthers) {
  char tmpl[] = "/tmp/mirror-createdir-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  const std::string base = tmpl;
  // umask returns the previous mask, which is restored straight after the call so the rest of the
  // process is unaffected.
  const mode_t old = umask(0);
  auto host = std::make_shared<hostlocal::LocalLinuxHost>();
  util::Error err = mirror::createDir(ctx, host, base + "/parent/install");
  umask(old);
  ASSERT_FALSE(err) << err.message();
  for (const std::string& p : {base + "/parent", base + "/parent/install"}) {
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << p;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << p;
  }
  // An existing directory keeps its mode.
  ASSERT_EQ(chmod((base + "/parent/install").c_str(), 0700), 0);
  // The directory now exists, so no mkdir runs and the 0700 set above stays.
  EXPECT_FALSE(mirror::createDir(ctx, host, base + "/parent/install"));
  struct stat st {};
  ASSERT_EQ(stat((base + "/parent/install").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  [[maybe_unused]] int rc = std::system(("rm -rf '" + base + "'").c_str());
}

// CheckHost makes one check per RequiredTree entry, in table order, as root exactly when the host
// reports IsRoot. It goes on after a miss and joins every miss into one error. A file miss carries
// the fake host's stat message; a directory miss wraps ErrPathNotFound, so the joined error still
// matches it.
TEST(MirrorCheckHost, ReportsEveryMissingPathInTableOrder) {
  auto host = std::make_shared<MirrorHost>();
  const std::string dir = "/opt/ordan";
  for (const auto& e : mirror::RequiredTree) {
    std::string p = dir + "/" + e.path;
    if (e.directory) {
      p.pop_back();  // joined paths lose the trailing "/"
      host->dirs.insert(p);
    } else {
      host->filesPresent.insert(p);
    }
  }
  // Root rights where the account has them; a sudo account checks its own tree itself.
  for (bool root : {true, false}) {
    host->root = root;
    host->checks.clear();
    // Every path is declared, so both rounds pass.
    EXPECT_FALSE(mirror::CheckHost(ctx, host, dir)) << root;
    ASSERT_EQ(host->checks.size(), mirror::RequiredTree.size());
    for (size_t i = 0; i < host->checks.size(); ++i) {
      EXPECT_EQ(host->checks[i].asRoot, root) << i;
      EXPECT_EQ(host->checks[i].directory, mirror::RequiredTree[i].directory) << i;
    }
  }

  // Two files and one directory go missing, in table order; the message lists them in that same
  // order.
  host->filesPresent.erase(dir + "/gen_certs.sh");
  host->filesPresent.erase(dir + "/images/exports/ord_ssl.tar");
  host->dirs.erase(dir + "/images/registry/docker/registry/v2/blobs/sha256");
  host->checks.clear();
  util::Error err = mirror::CheckHost(ctx, host, dir);
  ASSERT_TRUE(err);
  EXPECT_EQ(host->checks.size(), mirror::RequiredTree.size());  // the check goes on after a miss
  EXPECT_EQ(err.message(),
            "ошибка проверки узла: 3 errors occurred:\n"
            "\t* ошибка проверки файла /opt/ordan/gen_certs.sh: stat /opt/ordan/gen_certs.sh: no such file or directory\n"
            "\t* ошибка проверки файла /opt/ordan/images/exports/ord_ssl.tar: stat "
            "/opt/ordan/images/exports/ord_ssl.tar: no such file or directory\n"
            "\t* ошибка проверки директории /opt/ordan/images/registry/docker/registry/v2/blobs/sha256: путь не найден\n\n");
  EXPECT_TRUE(err.is(hostinterface::ErrPathNotFound));
}

// Output without a problem is printed followed by one more newline. A clean exit whose output
// reports an error fails with only the command in the message, no cause, and prints nothing. A
// failing command gives an error whose cause is set.
TEST(MirrorInstallRuntime, OutputDecidesAndIsShown) {
  {
    auto host = std::make_shared<MirrorHost>();
    host->On("cd ", testing_nodes::FakeHost::Reply{"podman 4.9 found\n", ""});
    std::ostringstream console;
    EXPECT_FALSE(mirror::InstallRuntime(ctx, host, "/opt/ordan", console));
    EXPECT_EQ(console.str(), "podman 4.9 found\n\n");
  }
  {
    // Exit status 0, but the script found a problem.
    auto host = std::make_shared<MirrorHost>();
    host->On("cd ", testing_nodes::FakeHost::Reply{"checking podman\nerror: no cgroup v2\n", ""});
    std::ostringstream console;
    util::Error err = mirror::InstallRuntime(ctx, host, "/opt/ordan", console);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "ошибка выполнения команды cd '/opt/ordan';\n\t      sudo ./check_runtime.sh;");
    EXPECT_FALSE(err.cause());
    EXPECT_EQ(console.str(), "");
  }
  {
    auto host = std::make_shared<MirrorHost>();
    host->On("cd ", testing_nodes::FakeHost::Reply{"", "exit status 1"});
    std::ostringstream console;
    util::Error err = mirror::InstallRuntime(ctx, host, "/opt/ordan", console);
    ASSERT_TRUE(err);
    EXPECT_TRUE(err.cause());
  }
}

// The given name and ord_ssl.sh are both inspected every time, in that order, even after a miss. A
// successful inspect means the name is taken, and every taken name is joined into one error.
TEST(MirrorContainers, BothNamesMustBeFree) {
  struct Case {
    const char* name;
    bool registryExists, sslExists;
    std::string error;
  } cases[] = {
      {"both free", false, false, ""},
      {"only ord_ssl.sh taken", false, true,
       "ошибка проверки имен контейнеров: 1 error occurred:\n\t* ошибка проверки имени контейнера ord_ssl.sh: "
       "контейнер ord_ssl.sh уже существует\n\n"},
      {"both taken", true, true,
       "ошибка проверки имен контейнеров: 2 errors occurred:\n\t* ошибка проверки имени контейнера reg: "
       "контейнер reg уже существует\n\t* ошибка проверки имени контейнера ord_ssl.sh: "
       "контейнер ord_ssl.sh уже существует\n\n"},
  };
  for (const auto& c : cases) {
    auto host = std::make_shared<MirrorHost>();
    // inspect fails for a missing container
    host->On("sudo docker container inspect 'reg'",
             testing_nodes::FakeHost::Reply{"[]", c.registryExists ? "" : "exit status 1"});
    host->On("sudo docker container inspect 'ord_ssl.sh'",
             testing_nodes::FakeHost::Reply{"[]", c.sslExists ? "" : "exit status 1"});
    EXPECT_EQ(mirror::CheckContainerNames(ctx, host, "reg").message(), c.error) << c.name;
    EXPECT_EQ(host->commands, (std::vector<std::string>{"sudo docker container inspect 'reg' 2>/dev/null",
                                                        "sudo docker container inspect 'ord_ssl.sh' 2>/dev/null"}))
        << c.name;
  }
}

// UploadDistr makes the directory on the host; the fake has none, so mkdir runs. It then writes
// ordan-offline-downloader.tgz from the given directory to the same path, byte for byte, with its
// local mode and as root.
TEST(MirrorCopy, KeepsTheModeAndWritesAsRoot) {
  char tmpl[] = "/tmp/mirror-copy-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  const std::string file = std::string(tmpl) + "/ordan-offline-downloader.tgz";
  // The length is needed because the content starts with a NUL: one NUL, two escaped bytes and "
  // archive" make 11.
  std::ofstream(file, std::ios::binary) << std::string("\0\x1f\x8b archive", 11);
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);

  auto host = std::make_shared<MirrorHost>();
  EXPECT_FALSE(mirror::UploadDistr(ctx, host, tmpl));
  EXPECT_EQ(host->commands, (std::vector<std::string>{"umask 022 && mkdir -m 0755 -p '" + std::string(tmpl) + "'"}));
  ASSERT_EQ(host->files.count(file), 1u);
  EXPECT_EQ(host->files[file].content, std::string("\0\x1f\x8b archive", 11));
  EXPECT_EQ(host->files[file].mode, 0640u);
  EXPECT_TRUE(host->files[file].asRoot);

  // From here every write on the fake host fails with this text.
  host->FailWrites("sftp: permission denied");
  // A write failure is wrapped with the destination path.
  EXPECT_EQ(mirror::CopyFileToHost(ctx, host, file, "/x/y").message(),
            "ошибка записи файла по пути /x/y: sftp: permission denied");
  // A local file that cannot be read fails before anything is written, with the local open error.
  EXPECT_EQ(mirror::CopyFileToHost(ctx, host, std::string(tmpl) + "/none", "/x/y").message(),
            "ошибка чтения файла по пути " + std::string(tmpl) + "/none: open " + std::string(tmpl) +
                "/none: No such file or directory");
  [[maybe_unused]] int rc = std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
}

// Arguments are checked before any command runs: the host first, then the archive path, then the
// install directory. After that the directory is made, the archive's existence on the host is
// checked, and only then does tar run.
TEST(MirrorUnpack, ChecksArgumentsThenTheArchive) {
  auto host = std::make_shared<MirrorHost>();
  EXPECT_EQ(mirror::UnpackDistrib(ctx, nullptr, "/opt/ordan", "/tmp/a.tgz").message(), "не задан хост");
  EXPECT_EQ(mirror::UnpackDistrib(ctx, host, "/opt/ordan", "").message(), "не задан путь к архиву");
  EXPECT_EQ(mirror::UnpackDistrib(ctx, host, "", "/tmp/a.tgz").message(), "не задан путь к директории установки");
  EXPECT_EQ(mirror::UnpackOfflineImage(ctx, nullptr, "/tmp/a.tgz", "/opt/ordan").message(), "не задан хост");
  EXPECT_TRUE(host->commands.empty());

  // A missing archive: the directory is made, nothing is unpacked.
  EXPECT_EQ(mirror::UnpackDistrib(ctx, host, "/opt/ordan", "/tmp/a.tgz").message(),
            "ошибка проверка архива: /tmp/a.tgz: stat /tmp/a.tgz: no such file or directory");
  // The directory was made, but the missing archive stopped the step before tar.
  EXPECT_EQ(host->commands, (std::vector<std::string>{"umask 022 && mkdir -m 0755 -p '/opt/ordan'"}));

  host->filesPresent.insert("/tmp/a.tgz");
  // tar fails, and the error names the archive and wraps the failed command.
  host->On("tar ", testing_nodes::FakeHost::Reply{"", "exit status 2"});
  EXPECT_EQ(mirror::UnpackDistrib(ctx, host, "/opt/ordan", "/tmp/a.tgz").message(),
            "ошибка распаковки архива: /tmp/a.tgz: ошибка выполнения команды tar -xzf '/tmp/a.tgz' -C '/opt/ordan': "
            "exit status 2");
}

}  // namespace
