/*
 * Table tests for the input validators, checking which texts are accepted and the exact message
 * returned on refusal. Most text validators go through CheckTable, which compares acceptance with
 * the expected flag and, for refused inputs, compares the message with one fixed text. Later tests
 * cover the address types: parsing, containment and text forms of IPAddr and IPNet; dotted-quad
 * parsing with and without leading zeros; detection of legacy numeric IPv4 forms and what
 * ResolverHost hands to a resolver. The last test covers splitting URLs into hostname, port,
 * scheme, path, query and fragment.
 */
#include "validator/validator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "validator/url.h"

namespace validator {
namespace {

// One row: an input and whether the validator must accept it.
struct Case {
  std::string input;
  bool ok;
};

// Runs `fn` over a table; on failure the error text must equal `message`.
template <class Fn>
void CheckTable(const char* name, Fn fn, const std::vector<Case>& cases, const std::string& message) {
  for (const auto& c : cases) {
    util::Error err = fn(c.input);
    EXPECT_EQ(!err.failed(), c.ok) << name << "(\"" << c.input << "\"): " << err.message();
    // The message is compared only when err tests true, that is for refused inputs. Every refusal
    // in one table must share the same text.
    if (err) {
      EXPECT_EQ(err.message(), message) << name << "(\"" << c.input << "\")";
    }
  }
}

// '  prod  ' passes although the quoted pattern has no spaces, so surrounding spaces do not count
// against the name. Capitals, underscores, empty labels and labels that start or end with '-' are
// refused.
TEST(Validators, ClusterName) {
  CheckTable("ValidateClusterName", ValidateClusterName,
             {{"my.cluster-1", true}, {"  prod  ", true}, {"a", true}, {"1a.b2", true},
              {"My-cluster", false}, {"-cluster", false}, {"cluster-", false}, {"a..b", false},
              {"a.", false}, {"", false}, {"a_b", false}, {"a.-b", false}},
             "поле clusterName должно соответствовать регулярному выражению "
             "`^[a-z0-9]([-a-z0-9]*[a-z0-9])?(\\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*$`");
}

TEST(Validators, NodeAddress) {
  CheckTable("ValidateNodeAddress", ValidateNodeAddress,
             {{"node1", true}, {"Node-1.Example.com", true}, {"10.0.0.1", true}, {"999.1.1.1", true},
              {" node1 ", true}, {"", false}, {"-node", false}, {"node-", false}, {"a..b", false},
              {"node_1", false}, {"10.0.0.1:22", false}, {"a b", false}},
             "ошибка, введите корректный адрес узла");
}

// Unlike the node address, spaces are not tolerated: ' root' fails. The name must start with a
// lowercase letter and may hold dots, underscores and hyphens.
TEST(Validators, SSHUser) {
  CheckTable("ValidateSSHUser", ValidateSSHUser,
             {{"root", true}, {"a", true}, {"ord.admin_2-x", true}, {"", false}, {"Root", false},
              {"1user", false}, {"_user", false}, {" root", false}, {"user name", false}},
             "ошибка, введите корректное имя пользователя");
}

TEST(Validators, IP) {
  CheckTable("ValidateIP", ValidateIP,
             {{"10.0.0.2", true}, {"10.0.0.2:6443", true}, {" 10.0.0.2 ", true}, {"255.255.255.255", true},
              {"010.001.000.002", true}, {"1.2.3.4:0", true}, {"1.2.3.4:65535", true},
              {"10.0.0.256", false}, {"10.0.0.2:65536", false}, {"10.0.0", false}, {"10.0.0.0.1", false},
              {"0010.0.0.1", false}, {"10.0.0.2:", false}, {"a.b.c.d", false}, {"", false},
              {"10.0.0.-1", false}, {"1.2.3.4:123456", false}, {"::1", false}},
             "ошибка, введите корректный адрес кластера");
}

// Accepts IPv6 networks as well as IPv4 ones, including the IPv4-mapped form. A leading zero,
// accepted by ValidateIP, is refused here. The message repeats the input twice: once after the
// prefix and once inside the parser's text.
TEST(Validators, CIDR) {
  for (const char* ok : {"10.244.0.0/16", "0.0.0.0/0", "10.0.0.5/32", "fd00::/64", "::1/128",
                         "::ffff:10.0.0.1/120"}) {
    EXPECT_FALSE(ValidateIPv4CIDR(ok).failed()) << ok;
  }
  for (const char* bad : {"10.244.0.0", "10.244.0.0/33", "10.244.0.0/", "10.244.0.0/a", "300.0.0.0/8",
                          "fd00::/129", "", "010.0.0.0/8", "10.0.0.0/-1"}) {
    util::Error err = ValidateIPv4CIDR(bad);
    ASSERT_TRUE(err.failed()) << bad;
    EXPECT_EQ(err.message(), std::string("ошибка парсинга ") + bad + " :invalid CIDR address: " + bad);
  }
}

// Accepts any decimal text that fits in 64 bits, so 18446744073709551615 (2^64-1) passes and the
// next number fails. Leading zeros are fine; signs, spaces, underscores and fractions are not.
TEST(Validators, UInt) {
  CheckTable("ValidateUInt", ValidateUInt,
             {{"0", true}, {"127", true}, {"18446744073709551615", true}, {"007", true},
              {"18446744073709551616", false}, {"99999999999999999999", false}, {"-1", false},
              {"+1", false}, {"", false}, {" 1", false}, {"1.5", false}, {"1_000", false}},
             "invalid number");
}

// The directory made by mkdtemp exists, so it is accepted. A missing path and the empty path get
// the same message.
TEST(Validators, Path) {
  char tmpl[] = "/tmp/validator-path-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  const std::string msg = "ошибка, введите корретный путь";
  EXPECT_FALSE(ValidatePath(dir).failed());
  EXPECT_EQ(ValidatePath(dir + "/missing").message(), msg);
  EXPECT_EQ(ValidatePath("").message(), msg);
  // A check that fails for another reason than a missing path accepts it.
  EXPECT_FALSE(ValidatePath("/etc/hostname/below-a-file").failed());
  // Below a directory the checking user may not search: a permission error, not
  // a missing path. Checked as an unprivileged user (in a child when run as root).
  ASSERT_EQ(mkdir((dir + "/locked").c_str(), 0700), 0);
  // The parent must stay searchable by others so the unprivileged check reaches locked. Mode 0 on
  // locked makes any lookup inside it fail with a permission error.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir + "/locked").c_str(), 0), 0);
  auto asUser = [&](const std::string& path) {
    // Returns 1 when the path is refused and 0 when it is accepted, whichever user runs the check.
    if (geteuid() != 0) return ValidatePath(path).failed() ? 1 : 0;
    pid_t pid = fork();
    if (pid == 0) {
      // The group is changed before the user, since after setuid the process can no longer change
      // its group.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      _exit(ValidatePath(path).failed() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 3 marks a child that did not exit normally and 2 one that could not change user, so neither
    // can be mistaken for the 0 or 1 the test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
  };
  // A permission error below locked does not count as a missing path, so the path is accepted.
  EXPECT_EQ(asUser(dir + "/locked/x"), 0);
  EXPECT_EQ(asUser(dir + "/missing"), 1);
  // Restores search permission so that rm -rf can remove the whole tree.
  chmod((dir + "/locked").c_str(), 0700);
  [[maybe_unused]] int rc = std::system(("rm -rf " + dir).c_str());
}

// Accepts absolute URLs, absolute paths, '*' and opaque forms such as mailto:x. Each refusal puts
// the parser's reason after 'parse "<input>": ', behind a fixed prefix.
TEST(Validators, URL) {
  for (const char* ok : {"http://example.com", "https://h:8080/p?q=1", "/abs/path", "*", "mailto:x",
                         "http://[::1]:80/"}) {
    EXPECT_FALSE(ValidateURL(ok).failed()) << ok;
  }
  struct Bad {
    std::string in, reason;
  };
  for (const Bad& b : std::vector<Bad>{{"", "empty url"},
                                       {"relative/path", "invalid URI for request"},
                                       {"http://a b/", "invalid character \" \" in host name"},
                                       {"http://h:port/", "invalid port \":port\" after host"},
                                       {"/p%zz", "invalid URL escape \"%zz\""},
                                       {":8080", "missing protocol scheme"}}) {
    util::Error err = ValidateURL(b.in);
    ASSERT_TRUE(err.failed()) << b.in;
    EXPECT_EQ(err.message(), "oшибка, строка не попадает под правила формирования URL: parse \"" + b.in +
                                 "\": " + b.reason);
  }
  // The URL is quoted with Go's escapes.
  EXPECT_EQ(ValidateURL("http://h/\x01").message(),
            "oшибка, строка не попадает под правила формирования URL: parse \"http://h/\\x01\": "
            "net/url: invalid control character in URL");
  EXPECT_FALSE(ValidateURLWithoutProto("mirror.local:8080/repo").failed());
  EXPECT_FALSE(ValidateURLWithoutProto("http://mirror.local").failed());
  util::Error err = ValidateURLWithoutProto("bad host");
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.message(),
            "oшибка, строка не попадает под правила формирования URL: parse \"http://bad host\": "
            "invalid character \" \" in host name");
}

// The empty text has its own message; other refusals name the input. One leading '*.' wildcard is
// accepted. A leading dot, a slash, a port, an empty label, a second wildcard, a percent escape or
// a tab are refused.
TEST(Validators, Ingress) {
  EXPECT_EQ(ValidateIngress("").message(), "пустая строка не является допустимым адресом ingress");
  for (const char* ok : {"apps.corp", "*.apps.corp", "a"}) EXPECT_FALSE(ValidateIngress(ok).failed()) << ok;
  for (const char* bad : {".apps.corp", "apps/corp", "apps.corp:80", "apps..corp", "*.*.corp",
                          "**apps", "apps%zz", "apps\tcorp"}) {
    util::Error err = ValidateIngress(bad);
    ASSERT_TRUE(err.failed()) << bad;
    EXPECT_EQ(err.message(), std::string("строка ") + bad + " не является допустимым адресом ingress");
  }
}

TEST(Validators, RemoteHostName) {
  for (const char* ok : {"registry.local", "registry.local:5000", "https://registry.local:5000/v2",
                         "http://10.0.0.1/path", "registry.local/ordan"}) {
    EXPECT_FALSE(ValidateRemoteHostName(ok).failed()) << ok;
  }
  EXPECT_EQ(ValidateRemoteHostName("reg_istry.local").message(), "некорректный хост https://reg_istry.local");
  EXPECT_EQ(ValidateRemoteHostName("https://").message(), "некорректный хост https://");
  EXPECT_EQ(ValidateRemoteHostName("[::1]:5000").message(), "некорректный хост https://[::1]:5000");
  EXPECT_EQ(ValidateRemoteHostName("reg:port").message(),
            "ошибка парсинга https://reg:port :parse \"https://reg:port\": invalid port \":port\" after host");
}

// Type 1 requires exactly one master and type 3 exactly three. Any other type, 0 and 2 included,
// fails with the ControlPlane message whatever the count. An empty expected message means no
// error.
TEST(Validators, LenMasterNodesByHAType) {
  struct C {
    unsigned type;
    size_t masters;
    std::string message;
  };
  for (const C& c : std::vector<C>{
           {1, 1, ""},
           {3, 3, ""},
           {1, 0, "в конфигурации SingleNode должен быть только один Master-узел"},
           {1, 3, "в конфигурации SingleNode должен быть только один Master-узел"},
           {3, 1, "в конфигурации HighlyAvailable должно быть ровно три Master-узла"},
           {3, 4, "в конфигурации HighlyAvailable должно быть ровно три Master-узла"},
           {0, 1, "не задана конфигурация ControlPlane"},
           {0, 3, "не задана конфигурация ControlPlane"},
           {2, 2, "не задана конфигурация ControlPlane"}}) {
    EXPECT_EQ(ValidateLenMasterNodesByHAType(c.type, c.masters).message(), c.message)
        << c.type << "/" << c.masters;
  }
}

// Exactly one true flag is required. An empty list, all false, or two true all fail with the same
// text.
TEST(Validators, BootstrapNodesCount) {
  const std::string msg = "некорретные параметры узлов ControlPlane, должен быть только один узел bootstrap";
  EXPECT_FALSE(ValidateBootstrapNodesCount({true}).failed());
  EXPECT_FALSE(ValidateBootstrapNodesCount({false, true, false}).failed());
  EXPECT_EQ(ValidateBootstrapNodesCount({}).message(), msg);
  EXPECT_EQ(ValidateBootstrapNodesCount({false, false, false}).message(), msg);
  EXPECT_EQ(ValidateBootstrapNodesCount({true, false, true}).message(), msg);
}

// Helpers for the tests below. A parse failure is recorded and a default value returned, so the
// test goes on.
IPNet Net(const char* text) {
  auto n = ParseCIDR(text);
  EXPECT_TRUE(n.ok()) << text;
  return n.ok() ? *n : IPNet{};
}

IPAddr Addr(const char* text) {
  auto a = ParseIP(text);
  EXPECT_TRUE(a.has_value()) << text;
  return a.value_or(IPAddr{});
}

// Each node network is written with the node's own address. The VIP must differ from every node
// address, the IPv4-mapped form included, and the message shows the address in dotted form.
TEST(Validators, ControlPlaneEndpointAndNodesCIDR) {
  std::vector<IPNet> nodes = {Net("10.0.0.11/24"), Net("10.0.0.12/24"), Net("10.0.0.13/16")};
  EXPECT_FALSE(ValidateControlPlaneEndpoint(Addr("10.0.0.10"), nodes).failed());
  EXPECT_EQ(ValidateControlPlaneEndpoint(Addr("10.0.0.12"), nodes).message(),
            "адрес API VIP 10.0.0.12 не может совпадать с адресом узла");
  // The mapped form of a node's address is the same address.
  EXPECT_EQ(ValidateControlPlaneEndpoint(Addr("::ffff:10.0.0.13"), nodes).message(),
            "адрес API VIP 10.0.0.13 не может совпадать с адресом узла");

  EXPECT_FALSE(ValidateIPBelongsToNodesCIDR(nodes, Addr("10.0.0.200")).failed());
  EXPECT_EQ(ValidateIPBelongsToNodesCIDR(nodes, Addr("10.0.1.5")).message(),
            "адрес API VIP 10.0.1.5 не может быть назначен на узел");
  EXPECT_EQ(ValidateIPBelongsToNodesCIDR({Net("10.0.0.11/25")}, Addr("10.0.0.128")).message(),
            "адрес API VIP 10.0.0.128 не может быть назначен на узел");
  // An IPv6 network does not contain an IPv4 address here.
  EXPECT_EQ(ValidateIPBelongsToNodesCIDR({Net("fd00::1/64")}, Addr("10.0.0.1")).message(),
            "адрес API VIP 10.0.0.1 не может быть назначен на узел");
  EXPECT_FALSE(ValidateIPBelongsToNodesCIDR({}, Addr("10.0.0.1")).failed());
}

// The IPv4-mapped form compares equal to the plain IPv4 address and reports Is4. IPv6 text is
// printed in lowercase with the zero run compressed. Zone suffixes, leading zeros, short forms,
// names and trailing spaces are refused.
TEST(IPAddr, ParseAndText) {
  EXPECT_EQ(Addr("10.1.2.3").String(), "10.1.2.3");
  EXPECT_TRUE(Addr("::ffff:10.1.2.3").Is4());
  EXPECT_EQ(Addr("::ffff:10.1.2.3"), Addr("10.1.2.3"));
  EXPECT_FALSE(Addr("fd00::1").Is4());
  EXPECT_EQ(Addr("FD00:0:0::1").String(), "fd00::1");
  for (const char* bad : {"", "10.1.2", "10.01.2.3", "fe80::1%eth0", "host", "1.2.3.4 "}) {
    EXPECT_FALSE(ParseIP(bad).has_value()) << bad;
  }
  EXPECT_TRUE(Net("0.0.0.0/0").Contains(Addr("192.168.1.1")));
  EXPECT_FALSE(Net("0.0.0.0/0").Contains(Addr("fd00::1")));
  EXPECT_TRUE(Net("fd00::5/8").Contains(Addr("fdff::1")));
  EXPECT_EQ(Net("10.0.0.5/24").String(), "10.0.0.5/24");
}

TEST(IPAddr, DottedQuadsAreFourDecimalNumbers) {
  struct Case {
    std::string text;
    std::string lenient, strict;  // normal form read with and without leading zeros, "" = refused
    bool legacy;                  // the C library reads it as an address in an old form
  };
  // legacy marks texts the C library reads as an address although they are not four decimal
  // numbers: fewer parts, one large number, hex parts or a four-digit padded part. A three-digit
  // 010 is not legacy; only the lenient reading accepts it.
  const std::vector<Case> cases = {
      {"10.0.0.9", "10.0.0.9", "10.0.0.9", false},
      {"010.0.0.9", "10.0.0.9", "", false},
      {"010.001.000.002", "10.1.0.2", "", false},
      {"0.0.0.0", "0.0.0.0", "0.0.0.0", false},
      {"255.255.255.255", "255.255.255.255", "255.255.255.255", false},
      {"0010.0.0.9", "", "", true},
      {"10.1", "", "", true},
      {"10.1.2", "", "", true},
      {"167772165", "", "", true},
      {"0x0a.0.0.1", "", "", true},
      {"0X0A000001", "", "", true},
      {"017.0.0.1.", "", "", false},
      {"10.0.0.256", "", "", false},
      {"10.0.0.0.1", "", "", false},
      {"10..0.1", "", "", false},
      {"10.0.0.1:80", "", "", false},
      {" 10.0.0.1", "", "", false},
      {"", "", "", false},
      {"host.example", "", "", false},
      {"::1", "", "", false},
  };
  for (const Case& c : cases) {
    auto lenient = ParseDottedQuad(c.text, true);
    auto strict = ParseDottedQuad(c.text, false);
    EXPECT_EQ(lenient ? FormatIPv4(*lenient) : "", c.lenient) << c.text;
    EXPECT_EQ(strict ? FormatIPv4(*strict) : "", c.strict) << c.text;
    EXPECT_EQ(IsLegacyIPv4Form(c.text), c.legacy) << c.text;
    // What a resolver is given: the normal form, a refusal of the old forms, or the name as is.
    auto host = ResolverHost(c.text);
    if (c.legacy) {
      ASSERT_FALSE(host) << c.text;
      EXPECT_EQ(host.error().message(), kLegacyIPv4Message) << c.text;
    } else {
      ASSERT_TRUE(host) << c.text;
      EXPECT_EQ(*host, c.lenient.empty() ? c.text : c.lenient) << c.text;
    }
  }
  EXPECT_EQ(FormatIPv4({192, 168, 0, 1}), "192.168.0.1");
  // FromIPv4 builds the same address that ParseIP gives for the dotted text.
  EXPECT_EQ(IPAddr::FromIPv4({10, 1, 2, 3}), Addr("10.1.2.3"));
}

TEST(URL, HostnameAndPort) {
  struct C {
    std::string in, hostname, port;
  };
  // Hostname drops brackets and user info. Port is empty when the URL gives none.
  for (const C& c : std::vector<C>{{"https://reg.local:5000/v2", "reg.local", "5000"},
                                   {"https://[fd00::1]:443/", "fd00::1", "443"},
                                   {"https://[fd00::1]/", "fd00::1", ""},
                                   {"https://user:pw@reg.local/", "reg.local", ""},
                                   {"https://reg.local", "reg.local", ""}}) {
    auto u = ParseURL(c.in);
    ASSERT_TRUE(u.ok()) << c.in << ": " << u.error().message();
    EXPECT_EQ(u->Hostname(), c.hostname) << c.in;
    EXPECT_EQ(u->Port(), c.port) << c.in;
  }
  // The scheme is lowercased, the path percent-decoded, and the query and fragment split off
  // without their '?' and '#'.
  auto u = ParseURL("HTTP://h/a%20b?x=1#frag");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->Scheme, "http");
  EXPECT_EQ(u->Path, "/a b");
  EXPECT_EQ(u->RawQuery, "x=1");
  EXPECT_EQ(u->Fragment, "frag");
  // An unclosed IPv6 bracket fails with the parse prefix followed by the reason.
  EXPECT_EQ(ParseURL("https://[::1/").error().message(), "parse \"https://[::1/\": missing ']' in host");
}

}  // namespace
}  // namespace validator
