// Approval of the kubelets' serving-certificate requests: only a Node of this cluster
// asking, as itself, for a serving certificate of its own name and addresses.
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "clusterconfig/access.h"
#include "k8s/clientset.h"
#include "k8s/object.h"
#include "k8s/rest_config.h"
#include "util/base64.h"
#include "util/format.h"
#include "validator/ipaddr.h"

namespace clusterconfig {

namespace {

std::string NowRFC3339() {
  // gmtime_r gives UTC, which the literal Z suffix requires. The 20-character result fits the
  // 32-byte buffer.
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The node name is what follows this prefix in the username: "system:node:w1" names Node "w1".
constexpr const char* kNodeUserPrefix = "system:node:";
constexpr const char* kNodesGroup = "system:nodes";

// A condition counts only when its status is "True". A request without status or conditions has
// none.
bool HasCondition(const nlohmann::json& csr, const std::string& type) {
  for (const auto& cond : k8s::ArrayField(k8s::ObjectField(csr, "status"), "conditions"))
    if (k8s::StringField(cond, "type") == type && k8s::StringField(cond, "status") == "True") return true;
  return false;
}

bool IsApproved(const nlohmann::json& csr) { return HasCondition(csr, "Approved"); }

// Denied or failed: a request nobody may approve any more.
bool IsClosed(const nlohmann::json& csr) { return HasCondition(csr, "Denied") || HasCondition(csr, "Failed"); }

// The cast to unsigned char keeps std::tolower defined for bytes above 127. Used to compare DNS
// names without regard to case.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return s;
}

// Entries that are not strings are skipped rather than failing.
bool HasString(const nlohmann::json& array, const std::string& value) {
  for (const auto& v : array)
    if (v.is_string() && v.get<std::string>() == value) return true;
  return false;
}

// What a PKCS#10 request names: its subject and its subject alternative names.
struct RequestedNames {
  std::vector<std::string> commonNames;
  std::vector<std::string> organizations;
  std::vector<std::string> dnsNames;
  std::vector<validator::IPAddr> ips;
  // Set by any subject entry that is not a readable CN or O, and by any SAN other than DNS or a 4-
  // or 16-byte IP. Any such entry makes the request refused.
  bool otherNames = false;  // any other subject entry or name (e-mail, URI, ...)
};

// The text of an ASN.1 string, nullopt when it holds a NUL (which hides what follows).
std::optional<std::string> AsnText(const ASN1_STRING* s) {
  unsigned char* utf8 = nullptr;
  // A negative length means the string could not be converted to UTF-8. Nothing usable was
  // allocated, so nothing is freed.
  int len = ASN1_STRING_to_UTF8(&utf8, s);
  if (len < 0) return std::nullopt;
  std::string out(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
  OPENSSL_free(utf8);
  // With an embedded NUL, the compared text and what a C-string reader shows would differ, so such
  // a string counts as unreadable.
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

// Reads a PEM certificate request whose signature its own key verifies.
util::Expected<RequestedNames> ReadCertificateRequest(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                 &BIO_free);
  if (!bio) return util::Error::New("нет памяти для чтения запроса");
  std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> req(
      PEM_read_bio_X509_REQ(bio.get(), nullptr, nullptr, nullptr), &X509_REQ_free);
  if (!req) return util::Error::New("запрос не является PEM-запросом на сертификат");
  EVP_PKEY* key = X509_REQ_get0_pubkey(req.get());
  // X509_REQ_verify returns 1 only for a matching signature. Both 0 and -1 are refused, so the
  // request must be signed by the key it carries.
  if (!key || X509_REQ_verify(req.get(), key) != 1) return util::Error::New("подпись запроса не сходится");

  RequestedNames names;
  const X509_NAME* subject = X509_REQ_get_subject_name(req.get());
  for (int i = 0; i < X509_NAME_entry_count(subject); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, i);
    auto text = AsnText(X509_NAME_ENTRY_get_data(entry));
    int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
    // Only readable CN and O entries are collected. An unreadable one falls through to otherNames
    // rather than being silently dropped.
    if (text && nid == NID_commonName) {
      names.commonNames.push_back(*text);
    } else if (text && nid == NID_organizationName) {
      names.organizations.push_back(*text);
    } else {
      names.otherNames = true;
    }
  }

  std::unique_ptr<STACK_OF(X509_EXTENSION), void (*)(STACK_OF(X509_EXTENSION)*)> exts(
      X509_REQ_get_extensions(req.get()),
      [](STACK_OF(X509_EXTENSION)* e) { sk_X509_EXTENSION_pop_free(e, X509_EXTENSION_free); });
  // X509V3_get_d2i leaves critical at -1 when the extension is absent. A null result with any
  // other value means the extension is present but undecodable or repeated, and the request is
  // refused.
  int critical = -1;
  std::unique_ptr<GENERAL_NAMES, decltype(&GENERAL_NAMES_free)> sans(
      static_cast<GENERAL_NAMES*>(X509V3_get_d2i(exts.get(), NID_subject_alt_name, &critical, nullptr)),
      &GENERAL_NAMES_free);
  if (!sans && critical != -1) return util::Error::New("в запросе нечитаемый список альтернативных имён");
  // With no SAN extension the loop does not run, and the lists stay empty.
  for (int i = 0; sans && i < sk_GENERAL_NAME_num(sans.get()); ++i) {
    const GENERAL_NAME* gn = sk_GENERAL_NAME_value(sans.get(), i);
    if (gn->type == GEN_DNS) {
      auto text = AsnText(gn->d.dNSName);
      if (!text) return util::Error::New("в запросе нечитаемое DNS-имя");
      names.dnsNames.push_back(*text);
    } else if (gn->type == GEN_IPADD && ASN1_STRING_length(gn->d.iPAddress) == 4) {
      const unsigned char* b = ASN1_STRING_get0_data(gn->d.iPAddress);
      names.ips.push_back(validator::IPAddr::FromIPv4({b[0], b[1], b[2], b[3]}));
    } else if (gn->type == GEN_IPADD && ASN1_STRING_length(gn->d.iPAddress) == 16) {
      validator::IPAddr ip;
      std::copy_n(ASN1_STRING_get0_data(gn->d.iPAddress), 16, ip.bytes.begin());
      names.ips.push_back(ip);
    } else {
      names.otherNames = true;
    }
  }
  return names;
}

// Why a kubelet-serving request is not to be approved, "" when it is: its user is the
// kubelet of a Node of `nodes` (by name), in the nodes' group, asking with a serving
// certificate's usages for a certificate of that node alone (CN and O of a kubelet, every
// DNS name and IP address one of the node's name and the addresses its Node reports).
std::string ServingRequestRefusal(const nlohmann::json& csr, const std::map<std::string, nlohmann::json>& nodes) {
  const auto& spec = k8s::ObjectField(csr, "spec");
  const std::string user = k8s::StringField(spec, "username");
  if (user.rfind(kNodeUserPrefix, 0) != 0) return "пользователь запроса не kubelet узла";
  const auto node = nodes.find(user.substr(std::string(kNodeUserPrefix).size()));
  if (node == nodes.end()) return "узла пользователя запроса нет в кластере";
  if (!HasString(k8s::ArrayField(spec, "groups"), kNodesGroup)) return "пользователь запроса не в группе system:nodes";

  const auto& usages = k8s::ArrayField(spec, "usages");
  // Both "digital signature" and "server auth" are required, and "key encipherment" is the only
  // extra allowed. For example, ["digital signature","key encipherment","server auth"] passes,
  // while adding "client auth" fails.
  bool allowed = HasString(usages, "digital signature") && HasString(usages, "server auth");
  for (const auto& u : usages)
    allowed = allowed && (u == "digital signature" || u == "server auth" || u == "key encipherment");
  if (!allowed) return "назначения ключа не те, что у серверного сертификата";

  // spec.request holds the PEM request in base64.
  auto pem = util::Base64Decode(k8s::StringField(spec, "request"));
  if (!pem) return "запрос не в base64";
  auto names = ReadCertificateRequest(*pem);
  // The reader's error message becomes the refusal reason.
  if (!names) return names.error().message();
  // The vector comparison needs exactly one CN equal to the username and exactly one O equal to
  // "system:nodes". A second CN or O fails the check.
  if (names->commonNames != std::vector<std::string>{user} ||
      names->organizations != std::vector<std::string>{kNodesGroup} || names->otherNames)
    return "субъект запроса не kubelet этого узла";
  if (names->dnsNames.empty() && names->ips.empty()) return "запрос не называет ни имени, ни адреса";

  // The node's own names are its Node name and every address string its status reports, all
  // lowercased. A DNS SAN may therefore match a reported hostname or an address in text form.
  std::set<std::string> ownNames = {Lower(node->first)};
  std::vector<validator::IPAddr> ownIPs;
  for (const auto& a : k8s::ArrayField(k8s::ObjectField(node->second, "status"), "addresses")) {
    const std::string address = k8s::StringField(a, "address");
    ownNames.insert(Lower(address));
    if (auto ip = validator::ParseIP(address)) ownIPs.push_back(*ip);
  }
  // The comparison ignores case: a SAN "W1.local" matches a reported address "w1.local".
  for (const auto& dns : names->dnsNames)
    if (!ownNames.count(Lower(dns))) return "запрос называет имя не этого узла";
  // Each requested IP must equal one of the addresses that ParseIP accepted from the Node's
  // status.
  for (const auto& ip : names->ips)
    if (std::find(ownIPs.begin(), ownIPs.end(), ip) == ownIPs.end()) return "запрос называет адрес не этого узла";
  return "";
}

// The cluster's Nodes by name; none when they cannot be read.
std::map<std::string, nlohmann::json> NodesByName(const util::Context& ctx, const k8s::ClientPtr& cs) {
  std::map<std::string, nlohmann::json> out;
  auto list = cs->Nodes().List(ctx);
  if (!list) return out;
  for (const auto& n : k8s::ArrayField(*list, "items"))
    if (!k8s::NameOf(n).empty()) out.emplace(k8s::NameOf(n), n);
  return out;
}

// True when the cluster has Nodes and each has an approved serving request of its kubelet.
bool EveryNodeServed(const std::map<std::string, nlohmann::json>& nodes, const std::set<std::string>& approvedUsers) {
  // An empty map gives false, so a failed or empty Node list never ends signing early.
  if (nodes.empty()) return false;
  for (const auto& [name, node] : nodes)
    if (!approvedUsers.count(kNodeUserPrefix + name)) return false;
  return true;
}

}  // namespace

// Each call stamps the current time, so each approval carries its own lastUpdateTime.
nlohmann::json CSRApprovalCondition() {
  return {{"type", "Approved"},
          {"status", "True"},
          {"reason", "Activated by Ordan"},
          {"message", "Certificate for CA Authority Security Check"},
          {"lastUpdateTime", NowRFC3339()}};
}

util::Error SignCSR(Cluster& c, const CSRSigning& signing) {
  // Reads "clusteradmin.conf" from the work directory and builds its own clientset, independent of
  // the record's client. This function does not create the file when it is absent.
  auto cfg = k8s::RestConfigFromKubeconfigFile(GetClusterClientConfigFilepath(c));
  if (!cfg) return util::Errorf("не могу получить данные для подключения к кластеру: %w", cfg.error());
  auto cs = k8s::GetClientSetFromRestConfig(&*cfg);
  if (!cs) return util::Errorf("не могу создать clientset: %w", cs.error());
  util::Context ctx = c.GetContext();
  k8s::Sleeper& sleeper = signing.Sleeper ? *signing.Sleeper : k8s::RealSleeper();

  // Counts approval updates sent over all passes, not per pass.
  int approvals = 0;
  // Keyed by request name and kept across passes, so a refused request is logged only on the first
  // pass that sees it.
  std::set<std::string> refused;  // requests left pending, each logged once
  for (int pass = 1;; ++pass) {
    auto list = (*cs)->CertificateSigningRequests().List(ctx);
    if (!list) return util::Errorf("не могу получить certificate signing requests: %w", list.error());
    // Nodes are reread on each pass, so a Node that registers later counts toward EveryNodeServed.
    const auto nodes = NodesByName(ctx, *cs);
    // Rebuilt on each pass from that pass's request list and approval responses.
    std::set<std::string> approvedUsers;
    // Each request is taken by value, so adding the condition below does not change `list`.
    for (auto csr : k8s::ArrayField(*list, "items")) {
      const auto spec = k8s::ObjectField(csr, "spec");
      if (k8s::StringField(spec, "signerName") != KubeletServingSignerName) continue;
      if (!csr.is_object()) continue;
      // The API server refuses a second Approved condition; an approved request stays approved.
      if (IsApproved(csr)) {
        approvedUsers.insert(k8s::StringField(spec, "username"));
        continue;
      }
      // Denied or Failed requests are skipped without logging.
      if (IsClosed(csr)) continue;
      if (std::string why = ServingRequestRefusal(csr, nodes); !why.empty()) {
        if (refused.insert(k8s::NameOf(csr)).second && c.LoggerProxy)
          c.LoggerProxy->Debug("Запрос на подпись сертификата оставлен без подписи",
                               {LogField::String("имя", k8s::NameOf(csr)),
                                LogField::String("пользователь", k8s::StringField(spec, "username")),
                                LogField::String("причина", why)});
        continue;
      }
      // Makes sure status.conditions exists as an array before the approval condition is appended.
      // The whole object is then sent to the "approval" subresource.
      if (!csr["status"].is_object()) csr["status"] = nlohmann::json::object();
      if (!csr["status"]["conditions"].is_array()) csr["status"]["conditions"] = nlohmann::json::array();
      csr["status"]["conditions"].push_back(CSRApprovalCondition());
      auto approved = (*cs)->CertificateSigningRequests().UpdateSubresource(ctx, "approval", csr);
      if (!approved) return util::Errorf("ошибка подписи certificate signing request: %w", approved.error());
      ++approvals;
      // The username counts as served only when the server's response shows the Approved
      // condition.
      if (IsApproved(*approved)) approvedUsers.insert(k8s::StringField(spec, "username"));
    }
    if (approvals == 2 || EveryNodeServed(nodes, approvedUsers)) return {};
    // With MaxPasses 86 the error comes after pass 86, and no pause follows the last pass.
    if (pass >= signing.MaxPasses)
      return util::Errorf("не все запросы на подпись сертификатов kubelet подписаны за %d проходов", pass);
    // A false result from the sleeper ends signing with an error, and no further pass is made.
    if (!sleeper.Sleep(ctx, signing.Interval)) return util::Error::New("подпись сертификатов прервана");
  }
}

}  // namespace clusterconfig
