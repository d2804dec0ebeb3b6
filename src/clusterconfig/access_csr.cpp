// Approval of the kubelets' serving-certificate requests.
#include <chrono>
#include <ctime>
#include <set>

#include "clusterconfig/access.h"
#include "k8s/clientset.h"
#include "k8s/object.h"
#include "k8s/rest_config.h"
#include "util/format.h"

namespace clusterconfig {

namespace {

std::string NowRFC3339() {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

bool IsApproved(const nlohmann::json& csr) {
  for (const auto& cond : k8s::ArrayField(k8s::ObjectField(csr, "status"), "conditions"))
    if (k8s::StringField(cond, "type") == "Approved" && k8s::StringField(cond, "status") == "True") return true;
  return false;
}

// True when the cluster has Nodes and each has an approved serving request of its kubelet.
bool EveryNodeServed(const util::Context& ctx, const k8s::ClientPtr& cs, const std::set<std::string>& approvedUsers) {
  auto nodes = cs->Nodes().List(ctx);
  if (!nodes || k8s::ArrayField(*nodes, "items").empty()) return false;
  for (const auto& n : k8s::ArrayField(*nodes, "items"))
    if (!approvedUsers.count("system:node:" + k8s::NameOf(n))) return false;
  return true;
}

}  // namespace

nlohmann::json CSRApprovalCondition() {
  return {{"type", "Approved"},
          {"status", "True"},
          {"reason", "Activated by Ordan"},
          {"message", "Certificate for CA Authority Security Check"},
          {"lastUpdateTime", NowRFC3339()}};
}

util::Error SignCSR(Cluster& c, const CSRSigning& signing) {
  auto cfg = k8s::RestConfigFromKubeconfigFile(GetClusterClientConfigFilepath(c));
  if (!cfg) return util::Errorf("не могу получить данные для подключения к кластеру: %w", cfg.error());
  auto cs = k8s::GetClientSetFromRestConfig(&*cfg);
  if (!cs) return util::Errorf("не могу создать clientset: %w", cs.error());
  util::Context ctx = c.GetContext();
  k8s::Sleeper& sleeper = signing.Sleeper ? *signing.Sleeper : k8s::RealSleeper();

  int approvals = 0;
  for (int pass = 1;; ++pass) {
    auto list = (*cs)->CertificateSigningRequests().List(ctx);
    if (!list) return util::Errorf("не могу получить certificate signing requests: %w", list.error());
    std::set<std::string> approvedUsers;
    for (auto csr : k8s::ArrayField(*list, "items")) {
      const auto spec = k8s::ObjectField(csr, "spec");
      if (k8s::StringField(spec, "signerName") != KubeletServingSignerName) continue;
      if (!csr.is_object()) continue;
      // The API server refuses a second Approved condition; an approved request stays approved.
      if (IsApproved(csr)) {
        approvedUsers.insert(k8s::StringField(spec, "username"));
        continue;
      }
      if (!csr["status"].is_object()) csr["status"] = nlohmann::json::object();
      if (!csr["status"]["conditions"].is_array()) csr["status"]["conditions"] = nlohmann::json::array();
      csr["status"]["conditions"].push_back(CSRApprovalCondition());
      auto approved = (*cs)->CertificateSigningRequests().UpdateSubresource(ctx, "approval", csr);
      if (!approved) return util::Errorf("ошибка подписи certificate signing request: %w", approved.error());
      ++approvals;
      if (IsApproved(*approved)) approvedUsers.insert(k8s::StringField(spec, "username"));
    }
    if (approvals == 2 || EveryNodeServed(ctx, *cs, approvedUsers)) return {};
    if (pass >= signing.MaxPasses)
      return util::Errorf("не все запросы на подпись сертификатов kubelet подписаны за %d проходов", pass);
    if (!sleeper.Sleep(ctx, signing.Interval)) return util::Error::New("подпись сертификатов прервана");
  }
}

}  // namespace clusterconfig
