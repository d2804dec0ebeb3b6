/*
 * Checks the HAProxy example that RenderHAProxyConfig produces from an HAProxy record. The tests
 * cover the exact text when both the Kubernetes API and the ingress go through the external
 * balancer, the text when one or both parts are served inside the cluster, and whether a real
 * haproxy accepts each layout. Record builds the fixture record that every test starts from. Its
 * two flags mark a part as served inside, which drops that part's frontends and backends but, as
 * the expected texts show, not the blank lines around them. The last test writes each rendered
 * text next to a small main configuration in a temporary directory and runs haproxy's check mode
 * on the pair.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "clusterconfig/lb_haproxy.h"
#include "lab/skip.h"

namespace clusterconfig {
namespace {

// A cluster named prod with three masters and, when asked, two workers. The API VIP feeds the API
// frontend and the ingress VIP feeds the two ingress frontends.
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

// Every rendering begins with this banner, with the record's name filled into the section title.
const std::string kHeader =
    "\n# Вставить данный пример конфигурации в конец вашего основного конфига HAProxy\n\n"
    "#---------------------------------------------------------------------\n"
    "# prod cluster\n"
    "#---------------------------------------------------------------------\n\n";

// Masters serve the API on 6443, while the ingress backends point at the workers' ports 30080 and
// 30443 behind the VIP's ports 80 and 443.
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
  // Both flags false means both parts go through the balancer.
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
  // Without workers, the ingress backends keep their balance and mode lines but list no server.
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
  // With both parts inside, only the banner and three line feeds are left.
  EXPECT_EQ(RenderHAProxyConfig(Record(true, true, true)), kHeader + "\n\n\n");
}

// The file as an administrator uses it: read after a main configuration of its own
// (`haproxy -c -dW -f main -f haproxy.cfg`, a warning counting as a refusal).
TEST(HAProxyConfig, AcceptedByHAProxy) {
  // Skips, rather than fails, on machines without the haproxy binary.
  if (access("/usr/sbin/haproxy", X_OK) != 0) TESTLAB_SKIP("haproxy is not installed (run scripts/setup.sh)");
  // mkdtemp needs a writable template ending in XXXXXX and replaces those characters in place, so
  // dir is read from tmpl afterwards.
  char tmpl[] = "/tmp/haproxy-check-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, main = dir + "/main.cfg", path = dir + "/haproxy.cfg";
  // The main file supplies global logging, tcp mode and the timeouts, so the rendered file is
  // checked the way it is used: appended to a full setup.
  std::ofstream(main) << "global\n    log 127.0.0.1:514 local0\n\ndefaults\n    log global\n    mode tcp\n"
                         "    timeout connect 5s\n    timeout client 30s\n    timeout server 30s\n";
  auto check = [&](const std::string& text, std::string* out) {
    std::ofstream(path) << text;
    // std::system returns a wait status. WEXITSTATUS gives haproxy's exit code, and a run that did
    // not exit normally maps to -1. Output goes to a file so that a failing case can print it.
    int rc = std::system(("/usr/sbin/haproxy -c -dW -f " + main + " -f " + path + " >" + dir + "/out 2>&1").c_str());
    std::ifstream in(dir + "/out");
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };

  // One master with no workers gives ingress backends without servers, and that layout is still
  // expected to pass.
  HAProxy single = Record(false, false, false);
  // resize keeps only the first entries, here m1 and w1.
  single.Masters.resize(1);
  HAProxy singleWithWorker = Record(false, false, true);
  singleWithWorker.Masters.resize(1);
  singleWithWorker.Workers.resize(1);
  // An ingress behind an external balancer keeps no address of its own: the
  // frontends listen on every address of the balancer host.
  HAProxy externalIngress = Record(false, false, true);
  // An empty ingress VIP leaves the ingress binds with no address.
  externalIngress.IngressVIP.clear();
  struct Case {
    const char* name;
    HAProxy record;
    // Apart from 2, the statuses here are 0 for an accepted file and 1 for a refused one.
    int status;  // 2: valid, but nothing to listen on
  } cases[] = {
      {"one master, both outside, no workers", single, 0},
      {"one master and a worker, both outside", singleWithWorker, 0},
      {"three masters and two workers, both outside", Record(false, false, true), 0},
      {"three masters and two workers, ingress without an address", externalIngress, 0},
      {"API inside, ingress outside", Record(true, false, true), 0},
      {"API outside, ingress inside", Record(false, true, true), 0},
      {"both inside", Record(true, true, true), 2},
  };
  // Every layout must pass with its expected status and print no warning line.
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(check(RenderHAProxyConfig(c.record), &out), c.status) << c.name << "\n" << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << c.name << "\n" << out;
  }
  // The check refuses a broken section and a warning, so it can fail.
  std::string out;
  // A broken port must give exit code 1, which shows the check can fail at all.
  EXPECT_EQ(check("frontend broken\n    bind 10.0.0.1:notaport\n", &out), 1) << out;
  // valid, but haproxy warns: option httplog in a tcp frontend
  EXPECT_EQ(check("frontend f\n    bind :8080\n    option httplog\n    default_backend b\n"
                  "backend b\n    server s 10.0.0.1:80 check\n",
                  &out),
            1)
      << out;
  // Removes the temporary directory; the command's status is not checked.
  [[maybe_unused]] int rc = std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace clusterconfig
