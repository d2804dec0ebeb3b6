/*
 * Renders the HAProxy example text. Each section line goes through Line, which starts a new line
 * with four spaces of indent. API sections send port 6443 to the masters. Ingress sections bind
 * the ingress VIP on 80 and 443 and send traffic to the workers on node ports 30080 and 30443.
 */
#include "clusterconfig/lb_haproxy.h"

namespace clusterconfig {

namespace {

constexpr const char* kIndent = "    ";

void Line(std::string& out, const std::string& text) {
  out += '\n';
  // Empty text adds a bare line feed and no indent.
  if (!text.empty()) out += kIndent + text;
}

void Servers(std::string& out, const std::vector<HANodes>& nodes, const char* port) {
  for (const auto& n : nodes) Line(out, "server " + n.Hostname + " " + n.IPv4 + ":" + port + " check");
}

// Frontend and backend of one ingress port pair; no final line feed.
std::string IngressSections(const HAProxy& h, const std::string& kind, const char* bindPort,
                            const char* nodePort) {
  // For a cluster "c1" and kind "http" the name is "c1-ingress-http"; the frontend and the backend
  // share it.
  const std::string name = h.Name + "-ingress-" + kind;
  std::string out = "frontend " + name;
  Line(out, "bind " + h.IngressVIP + ":" + bindPort);
  Line(out, "default_backend " + name);
  Line(out, "mode tcp");
  Line(out, "option tcplog");
  out += "\n\nbackend " + name;
  Line(out, "balance source");
  Line(out, "mode tcp");
  Servers(out, h.Workers, nodePort);
  return out;
}

}  // namespace

std::string RenderHAProxyConfig(const HAProxy& h) {
  // A "#" followed by 69 dashes forms a 70-character rule above and below the cluster title.
  const std::string dashes = "#" + std::string(69, '-');
  std::string out = "\n# Вставить данный пример конфигурации в конец вашего основного конфига HAProxy\n\n";
  out += dashes + "\n# " + h.Name + " cluster\n" + dashes + "\n\n";
  if (!h.UseKubeAPI) {
    const std::string name = h.Name + "-api-server";
    out += "frontend " + name;
    Line(out, "bind " + h.APIVIP + ":6443");
    Line(out, "default_backend " + name);
    Line(out, "mode tcp");
    out += "\n\nbackend " + name;
    Line(out, "balance source");
    Line(out, "mode tcp");
    Servers(out, h.Masters, "6443");
  }
  // Blank-line separators are added even when the API sections are left out.
  out += "\n\n";
  if (!h.UseIngress) {
    out += IngressSections(h, "http", "80", "30080");
    out += "\n\n";
    out += IngressSections(h, "https", "443", "30443");
  }
  out += "\n";
  return out;
}

}  // namespace clusterconfig
