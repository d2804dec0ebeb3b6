#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <memory>

#include "clusterconfig/ingress.h"
#include "util/build_settings.h"
#include "util/format.h"
#include "util/text.h"
#include "validator/validator.h"

namespace clusterconfig {

util::Expected<std::string> ResolveIngressAddressToIPv4(const std::string& ingress) {
  if (ingress.empty()) return util::Error::New("ingress can't be empty");
  const std::string name = util::ReplaceAll(ingress, "*", "any");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &raw);
  if (rc != 0) {
    return util::Errorf("ошибка разрешения адреса %s :%w", name, util::Error::New(gai_strerror(rc)));
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(raw, &freeaddrinfo);
  for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
    const unsigned char* v4 = nullptr;
    if (ai->ai_family == AF_INET) {
      v4 = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr);
    } else if (ai->ai_family == AF_INET6) {
      const auto* a6 = &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr;
      if (IN6_IS_ADDR_V4MAPPED(a6)) v4 = reinterpret_cast<const unsigned char*>(a6) + 12;
    }
    if (v4) return util::Sprintf("%d.%d.%d.%d", v4[0], v4[1], v4[2], v4[3]);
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
  if (!ingressText.empty() && !vipText.empty() && external) {
    return util::Error::New("invalid ingress vip configuration");
  }
  std::string vip;
  if (!vipText.empty()) {
    vip = util::TrimSpace(vipText);
    if (auto err = validator::ValidateIP(vip)) return util::Errorf("validate ingress VIP error: %w", err);
    // The VIP is a bare address: a port would end up in host names and kube-vip's pool.
    if (vip.find(':') != std::string::npos) {
      return util::Errorf("validate ingress VIP error: %w",
                          util::Error::New("ошибка, введите корректный адрес кластера"));
    }
  }
  std::string ingress = ingressText;
  if (!ingress.empty() && !util::HasPrefix(ingress, "*.")) ingress = "*." + ingress;

  auto& sc = c.ServicesConfig;
  const auto vipIsAPI = [&](const std::string& addr) { return addr == c.GetClusterEndpointIP(); };
  const util::Error kSameAsAPI = util::Error::New("VIP Ingress не может быть равен IP адресу кластера");

  if (!ingress.empty() && vip.empty()) {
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
  if (!ingress.empty()) {  // both given, internal balancer
    auto addr = resolve(ingress);
    if (!addr) return addr.error();
    if (*addr != vip) return util::Error::New("ingress не равен ingressVIP, IP адреса отличаются");
    if (vipIsAPI(*addr)) return kSameAsAPI;
    sc.IngressVIP = vip;
    sc.Ingress = ingress;
    return {};
  }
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
  if (auto err = validator::ValidateIngress(prefix)) {
    if (c.LoggerProxy) c.LoggerProxy->Debug("ошибка в проверки ingress", {LogField::Err(err)});
    return GetIngress(c);
  }
  return prefix + "." + GetIngress(c);
}

util::Error validateIngress(const Cluster& c) {
  if (auto err = validator::ValidateIngress(GetIngress(c))) return util::Errorf("ошибка проверки ingress, %w", err);
  return {};
}

}  // namespace clusterconfig
