#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "clusterconfig/lb_haproxy.h"
#include "lab/skip.h"

namespace clusterconfig {
namespace {

HAProxy Record(bool useKubeAPI, bool useIngress, bool withWorkers) {
  HAProxy h;
  h.Name = "prod";
  h.APIVIP = "10.0.0.10";
  h.IngressVIP = "10.0.0.20";
  h.UseKubeAPI = useKubeAPI;
  h.UseIngress = useIngress;
  h.Masters = {{"m1", "10.0.0.11"}, {"m2", "10.0.0.12"}, {"m3", "10.0.0.13"}};
  if (withWorkers) h.Workers = {{"w1", "10.0.0.21"}, {"w2", "10.0.0.22"}};
  return h;
}

const std::string kHeader =
    "\n# Вставить данный пример конфигурации в конец вашего основного конфига HAProxy\n\n"
    "#---------------------------------------------------------------------\n"
    "# prod cluster\n"
    "#---------------------------------------------------------------------\n\n";

TEST(HAProxyConfig, BothOutsideExactText) {
  const std::string want = kHeader +
                           "frontend prod-api-server\n"
                           "    bind 10.0.0.10:6443\n"
                           "    default_backend prod-api-server\n"
                           "    mode tcp\n"
                           "\n"
                           "backend prod-api-server\n"
                           "    balance source\n"
                           "    mode tcp\n"
                           "    server m1 10.0.0.11:6443 check\n"
                           "    server m2 10.0.0.12:6443 check\n"
                           "    server m3 10.0.0.13:6443 check\n"
                           "\n"
                           "frontend prod-ingress-http\n"
                           "    bind 10.0.0.20:80\n"
                           "    default_backend prod-ingress-http\n"
                           "    mode tcp\n"
                           "    option tcplog\n"
                           "\n"
                           "backend prod-ingress-http\n"
                           "    balance source\n"
                           "    mode tcp\n"
                           "    server w1 10.0.0.21:30080 check\n"
                           "    server w2 10.0.0.22:30080 check\n"
                           "\n"
                           "frontend prod-ingress-https\n"
                           "    bind 10.0.0.20:443\n"
                           "    default_backend prod-ingress-https\n"
                           "    mode tcp\n"
                           "    option tcplog\n"
                           "\n"
                           "backend prod-ingress-https\n"
                           "    balance source\n"
                           "    mode tcp\n"
                           "    server w1 10.0.0.21:30443 check\n"
                           "    server w2 10.0.0.22:30443 check\n";
  EXPECT_EQ(RenderHAProxyConfig(Record(false, false, true)), want);
}

TEST(HAProxyConfig, PartialLayouts) {
  // API inside, ingress outside, no workers: the API block's line feeds remain and
  // the backends have no server lines.
  const std::string ingressOnly = kHeader +
                                  "\n\n"
                                  "frontend prod-ingress-http\n"
                                  "    bind 10.0.0.20:80\n"
                                  "    default_backend prod-ingress-http\n"
                                  "    mode tcp\n"
                                  "    option tcplog\n"
                                  "\n"
                                  "backend prod-ingress-http\n"
                                  "    balance source\n"
                                  "    mode tcp\n"
                                  "\n"
                                  "frontend prod-ingress-https\n"
                                  "    bind 10.0.0.20:443\n"
                                  "    default_backend prod-ingress-https\n"
                                  "    mode tcp\n"
                                  "    option tcplog\n"
                                  "\n"
                                  "backend prod-ingress-https\n"
                                  "    balance source\n"
                                  "    mode tcp\n";
  EXPECT_EQ(RenderHAProxyConfig(Record(true, false, false)), ingressOnly);

  const std::string apiOnly = kHeader +
                              "frontend prod-api-server\n"
                              "    bind 10.0.0.10:6443\n"
                              "    default_backend prod-api-server\n"
                              "    mode tcp\n"
                              "\n"
                              "backend prod-api-server\n"
                              "    balance source\n"
                              "    mode tcp\n"
                              "    server m1 10.0.0.11:6443 check\n"
                              "    server m2 10.0.0.12:6443 check\n"
                              "    server m3 10.0.0.13:6443 check\n"
                              "\n"
                              "\n";
  EXPECT_EQ(RenderHAProxyConfig(Record(false, true, true)), apiOnly);
  EXPECT_EQ(RenderHAProxyConfig(Record(true, true, true)), kHeader + "\n\n\n");
}

// haproxy -c -f on the text appended to a minimal main configuration.
TEST(HAProxyConfig, AcceptedByHAProxy) {
  if (access("/usr/sbin/haproxy", X_OK) != 0) TESTLAB_SKIP("haproxy is not installed (run scripts/setup.sh)");
  char tmpl[] = "/tmp/haproxy-check-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/haproxy.cfg";
  const std::string base =
      "global\n    maxconn 100\n\ndefaults\n    mode tcp\n    timeout connect 5s\n"
      "    timeout client 30s\n    timeout server 30s\n";
  int checked = 0;
  for (bool api : {false, true}) {
    for (bool ingress : {false, true}) {
      for (bool workers : {false, true}) {
        std::ofstream(path) << base << RenderHAProxyConfig(Record(api, ingress, workers));
        std::string cmd = "/usr/sbin/haproxy -c -f " + path + " >" + tmpl + "/out 2>&1";
        int rc = std::system(cmd.c_str());
        std::ifstream in(std::string(tmpl) + "/out");
        std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (api && ingress) {
          // Nothing to balance: valid text without a listener (haproxy exits with 2).
          EXPECT_EQ(WEXITSTATUS(rc), 2) << out;
          EXPECT_NE(out.find("Configuration file has no error"), std::string::npos) << out;
        } else {
          EXPECT_EQ(rc, 0) << "api inside=" << api << " ingress inside=" << ingress << " workers=" << workers
                           << "\n" << out;
        }
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 8);
  // The check itself refuses a broken section, so it can fail.
  std::ofstream(path) << base << "frontend broken\n    bind 10.0.0.1:notaport\n";
  EXPECT_NE(std::system(("/usr/sbin/haproxy -c -f " + path + " >/dev/null 2>&1").c_str()), 0);
  [[maybe_unused]] int rc = std::system((std::string("rm -rf ") + tmpl).c_str());
}

}  // namespace
}  // namespace clusterconfig
