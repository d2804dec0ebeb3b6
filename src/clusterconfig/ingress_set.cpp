/*
 * Turns the ingress options into ServicesConfig.Ingress and IngressVIP, and reads the domain back.
 * SetIngress normalizes both inputs, then picks one of four cases by which options are set and
 * whether the balancer is external. Internal cases resolve the domain through the injected
 * resolver and refuse a VIP equal to the cluster endpoint IP. Every error return comes before any
 * field is written, so a failed call leaves ServicesConfig untouched. GetIngress strips the "*."
 * prefix that SetIngress adds, and BuildIngressString builds on that stored value.
 */
#include "clusterconfig/cluster_net.h"
#include "clusterconfig/ingress.h"
#include "util/build_settings.h"
#include "util/format.h"
#include "util/text.h"
#include "validator/validator.h"

namespace clusterconfig {

util::Expected<std::string> ResolveIngressAddressToIPv4(const std::string& ingress) {
  if (ingress.empty()) return util::Error::New("ingress can't be empty");
  // Each "*" becomes "any" before the lookup, so "*.apps.example" is looked up as
  // "any.apps.example".
  const std::string name = util::ReplaceAll(ingress, "*", "any");
  auto found = LookupAddresses(name);
  if (!found) return found.error();
  // The first answer that Is4 accepts wins, so a name with only IPv6 answers fails.
  for (const auto& r : *found) {
    if (r.ip.Is4()) return r.ip.String();  // IPv4, or IPv4-mapped IPv6
  }
  return util::Error::New("incorrect ingress IPv4 address");
}

std::string GenerateOrdanLinkWildcardHostname(const std::string& ipv4) {
  return util::Sprintf("*.apps.ip-%s.", util::ReplaceAll(ipv4, ".", "-")) + settings::kWildcardDnsDomain;
}

util::Error SetIngress(Cluster& c, const std::string& ingressText, const std::string& vipText, bool external,
                       const IngressResolver& resolve) {
  if (ingressText.empty() && vipText.empty()) {
    return util::Error::New("должен быть задан хотя бы один из параметров --ingress или --ingress-vip");
  }
  // Both options together with an external balancer are rejected, while either option alone is
  // accepted with one.
  if (!ingressText.empty() && !vipText.empty() && external) {
    return util::Error::New("invalid ingress vip configuration");
  }
  std::string vip;
  if (!vipText.empty()) {
    auto normal = NormalizeIngressVIP(vipText);
    if (!normal) return normal.error();
    vip = *normal;
  }
  std::string ingress = ingressText;
  // A bare domain gets the wildcard prefix, so "apps.example" becomes "*.apps.example".
  if (!ingress.empty() && !util::HasPrefix(ingress, "*.")) ingress = "*." + ingress;

  auto& sc = c.ServicesConfig;
  // Compared with the cluster endpoint IP at call time; each internal case rejects an equal
  // address with kSameAsAPI.
  const auto vipIsAPI = [&](const std::string& addr) { return addr == c.GetClusterEndpointIP(); };
  const util::Error kSameAsAPI = util::Error::New("VIP Ingress не может быть равен IP адресу кластера");

  if (!ingress.empty() && vip.empty()) {
    // With an external balancer only the domain is stored: there is no lookup and no VIP.
    if (external) {
      sc.Ingress = ingress;
      return {};
    }
    auto addr = resolve(ingress);
    if (!addr) return addr.error();
    if (vipIsAPI(*addr)) return kSameAsAPI;
    sc.IngressVIP = *addr;
    sc.Ingress = ingress;
    return {};
  }
  // The domain must resolve to exactly the normalized VIP, so a name pointing elsewhere is
  // rejected before anything is stored.
  if (!ingress.empty()) {  // both given, internal balancer
    auto addr = resolve(ingress);
    if (!addr) return addr.error();
    if (*addr != vip) return util::Error::New("ingress не равен ingressVIP, IP адреса отличаются");
    if (vipIsAPI(*addr)) return kSameAsAPI;
    sc.IngressVIP = vip;
    sc.Ingress = ingress;
    return {};
  }
  // With only a VIP, the domain is generated from it; with an external balancer the VIP itself is
  // not stored.
  if (external) {
    sc.Ingress = GenerateOrdanLinkWildcardHostname(vip);
    return {};
  }
  if (vipIsAPI(vip)) return kSameAsAPI;
  sc.IngressVIP = vip;
  sc.Ingress = GenerateOrdanLinkWildcardHostname(vip);
  return {};
}

std::string GetIngress(const Cluster& c) {
  const std::string& ingress = c.ServicesConfig.Ingress;
  return util::HasPrefix(ingress, "*.") ? ingress.substr(2) : ingress;
}

std::string BuildIngressString(const Cluster& c, const std::string& prefix) {
  // An invalid prefix falls back to the bare domain instead of failing; the error is only logged
  // at debug level.
  if (auto err = validator::ValidateIngress(prefix)) {
    if (c.LoggerProxy) c.LoggerProxy->Debug("ошибка в проверки ingress", {LogField::Err(err)});
    return GetIngress(c);
  }
  return prefix + "." + GetIngress(c);
}

util::Error validateIngress(const Cluster& c) { return CheckIngressDomain(c.ServicesConfig.Ingress); }

}  // namespace clusterconfig
