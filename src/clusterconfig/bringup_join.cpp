// Joining: the join credentials and certificate files of the bootstrap node, and
// kubeadm join on every other node.
#include <mutex>
#include <vector>

#include "clusterconfig/bringup.h"
#include "clusterconfig/inventory.h"
#include "clusterconfig/kubeadm.h"
#include "util/format.h"
#include "util/text.h"

namespace clusterconfig {

using namespace bringup_detail;

namespace {

// Digest openssl prints for empty input: the public key never reached it.
constexpr std::string_view kEmptyInputDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Drops at most one trailing '\n': "abc\n\n" becomes "abc\n", and a '\r' before the feed stays.
std::string WithoutOneLineFeed(std::string s) {
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The digest of "...(stdin)= <hex>\n": the text after the last "(stdin)= ".
std::string DigestOf(const std::string& output) {
  // With output "X(stdin)= 9f3c\n" the pieces are "X" and "9f3c\n", and the last one, trimmed,
  // gives "9f3c"; with no pieces the result is "", which the caller refuses.
  const std::vector<std::string> pieces = util::Split(output, "(stdin)= ");
  return WithoutOneLineFeed(pieces.empty() ? std::string() : pieces.back());
}

// The join file for the log: every line holding the join token is left out.
std::string WithoutToken(const std::string& file, const std::string& token) {
  // An empty token would be found in every line and drop the whole file, so the file is returned
  // unchanged.
  if (token.empty()) return file;
  std::string out;
  size_t start = 0;
  while (start < file.size()) {
    size_t end = file.find('\n', start);
    // Each line keeps its own '\n', and a last line without one runs to the end of the file: for
    // "a\nT x\nc" and token "T", only "a\n" and "c" are kept.
    end = end == std::string::npos ? file.size() : end + 1;
    std::string_view line(file.data() + start, end - start);
    if (line.find(token) == std::string_view::npos) out.append(line);
    start = end;
  }
  return out;
}

}  // namespace

// Expects the caller to hold JoinMutex(c), as UpdateClusterBootstrapTokens does. The token and the
// CA hash are made on the bootstrap node only while empty and are then kept in the record, so
// later calls only rebuild Join.Discovery from the same values.
util::Error UpdateClusterBootstrapTokensLocked(Cluster& c) {
  nodeconfig::ClusterNode* boot = GetBootstrapNode(c);
  if (!boot) return util::Error::New("ошибка получения конфигурации первичного узла кластера");
  auto exec = boot->Exec();
  const util::Context ctx = c.GetContext();

  if (c.bootsrapToken.empty()) {
    auto made = exec->ExecuteShellCommand(ctx, TokenCreateCommand);
    if (made.error) return util::Errorf("ошибка создания токена для добавления узлов в кластер:%w", made.error);
    std::string token = WithoutOneLineFeed(made.output);
    // Empty output is refused before anything is stored, so the next call runs the command again.
    if (token.empty())
      return util::Errorf("ошибка создания токена для добавления узлов в кластер:%w",
                          util::Error::New("команда не вывела токен"));
    c.bootsrapToken = std::move(token);
  }

  apis::kubeadm::BootstrapTokenDiscovery discovery;
  discovery.Token = c.bootsrapToken;
  discovery.APIServerEndpoint = c.GetClusterEndpoint();
  // Replacing the discovery record also drops its CA hashes, so they are set again below on every
  // path that succeeds.
  c.Join.Discovery.BootstrapToken = discovery;

  if (c.kubeCertificateHash.empty()) {
    auto hashed = exec->ExecuteShellCommand(ctx, CACertHashCommand);
    if (hashed.error) return util::Errorf("ошибка получения хэша сертификата кластера:%w", hashed.error);
    Debug(c, "raw cert hash", {LogField::String("output", hashed.output)});
    const std::string digest = DigestOf(hashed.output);
    // The pipeline's status is that of its last command: a CA that could not be read
    // still yields a digest, of nothing.
    if (digest.empty() || digest == kEmptyInputDigest)
      return util::Errorf("ошибка получения хэша сертификата кластера:%w",
                          util::Error::New("открытый ключ сертификата кластера не прочитан"));
    // A digest "9f3c..." is stored as "sha256:9f3c...".
    c.kubeCertificateHash = "sha256:" + digest;
  }
  // A one-element list, so no hash from an earlier record stays beside the current one.
  c.Join.Discovery.BootstrapToken->CACertHashes = {c.kubeCertificateHash};
  return {};
}

util::Error UpdateClusterBootstrapTokens(Cluster& c) {
  std::lock_guard<std::mutex> lock(JoinMutex(c));
  return UpdateClusterBootstrapTokensLocked(c);
}

util::Expected<CertMap> GetClusterCerts(Cluster& c) {
  // A filled map is returned as it is, without going to the node again.
  if (!c.certFiles.empty()) return c.certFiles;
  nodeconfig::ClusterNode* boot = GetBootstrapNode(c);
  if (!boot) return util::Error::New("ошибка получения конфигурации первичного узла кластера");
  auto exec = boot->Exec();
  const util::Context ctx = c.GetContext();
  // All over one connection; the first failure in the list's order is the one reported.
  const std::vector<std::string> paths(ClusterCertFiles.begin(), ClusterCertFiles.end());
  auto read = exec->ReadFiles(ctx, true, paths);
  CertMap certs;
  for (size_t i = 0; i < paths.size(); ++i) {
    // ReadFiles may return fewer results than paths; the first path without a result is reported
    // as not read.
    if (i >= read.size())
      return util::Errorf("ошибка чтения файла %s на узле %s кластера: %w", paths[i], boot->Hostname,
                          util::Error::New("файл не прочитан"));
    if (!read[i])
      return util::Errorf("ошибка чтения файла %s на узле %s кластера: %w", paths[i], boot->Hostname,
                          read[i].error());
    certs[paths[i]] = std::move(*read[i]);
  }
  // Cached only after every file was read, so a failed attempt is retried on the next call.
  c.certFiles = certs;
  return certs;
}

util::Error JoinNodes(Cluster& c) {
  if (c.DryRun) return {};
  Info(c, "Добавление узлов в кластер");
  auto certs = GetClusterCerts(c);
  if (!certs) return util::Errorf("ошибка получения сертификатов кластера: %w", certs.error());

  const nodeconfig::ClusterNode* boot = GetBootstrapNode(c);
  std::vector<nodeconfig::ClusterNode> nodes;
  for (const auto& m : c.MasterNodes)
    if (&m != boot) nodes.push_back(m);
  for (const auto& w : c.WorkerNodes) nodes.push_back(w);

  const util::Context ctx = c.GetContext();
  // The tasks read this map by reference; it stays alive because RunNodeTasks returns only after
  // every task has ended.
  const CertMap& shared = *certs;
  const bool debug = DebugOn(c);

  util::Error failed = RunNodeTasks(std::move(nodes), [&](nodeconfig::ClusterNode& node) -> util::Error {
    auto file = GetKubeadmNonBootstrapConfig(c, node, UpdateClusterBootstrapTokensLocked);
    if (!file) {
      Info(c, ResultLine(node.Hostname, false));
      return util::Errorf("ошибка генерации конфигурации кластера: %w", file.error());
    }
    if (debug) {
      std::string token;
      {
        // Other tasks may be refreshing the token at the same moment, so it is read under the join
        // mutex.
        std::lock_guard<std::mutex> lock(JoinMutex(c));
        token = c.bootsrapToken;
      }
      Debug(c, "join-конфигурация узла: ",
            {LogField::String("hostname", node.Hostname), LogField::ByteString("config", WithoutToken(*file, token))});
    }
    util::Error err = node.BootstrapWithKubeadm(ctx, &shared, *file);
    Info(c, ResultLine(node.Hostname, !err));
    if (err) return util::Errorf("ошибка добавления master-узла %s в кластер:%w", node.Hostname, err);
    return {};
  });
  if (failed) return util::Errorf("ошибка добавления узлов в кластер: %w", failed);
  return {};
}

}  // namespace clusterconfig
