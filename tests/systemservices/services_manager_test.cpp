// The services manager without a cluster: groups, look-ups, registration and mode changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "systemservices/catalogue.h"
#include "systemservices/services_manager.h"

namespace systemservices {
namespace {

using Names = std::vector<std::string>;

// Sorting makes comparisons ignore order where only membership matters.
Names Sorted(Names v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Critical defaults to false; the service comes back already behind the shared pointer type the
// manager stores.
ServicePtr Svc(const std::string& name, const std::string& mode, bool critical = false) {
  Config c;
  c.Name = name;
  c.Mode = mode;
  c.Critical = critical;
  return std::make_shared<GenericService>(c);
}

// A service whose Init fails.
class BrokenInit : public GenericService {
 public:
  using GenericService::GenericService;
  // Every Init call fails, so the look-up and deploy paths must report this service's error
  // together with its name and group.
  util::Error Init(k8s::ClientPtr, params::ServiceConfigParams*) override { return util::Error::New("no init"); }
};

// Each test gets a manager with no cluster client and an empty params record. The manager uses the
// record itself, so fields set later in a test are what Init reads.
class ManagerTest : public ::testing::Test {
 protected:
  params::ServiceConfigParams params;
  // Members are built in declaration order, so params exists before this initialiser takes its
  // address.
  ServicesManager m = ServicesManager::New(nullptr, &params);
};

TEST_F(ManagerTest, GroupsAndNamesInTheirOrder) {
  // Groups come back in a fixed order, and the client group starts empty because no catalogue
  // fills it.
  EXPECT_EQ(m.GetServiceGroups(), (Names{"base", "mgmt", "telco", "client"}));
  EXPECT_EQ(m.GetBaseServiceNames().size(), 33u);
  EXPECT_EQ(m.GetMgmtServiceNames().size(), 22u);
  EXPECT_EQ(m.GetTelcoServiceNames().size(), 4u);
  EXPECT_TRUE(m.GetClientServiceNames().empty());

  // GetServiceNames lists the groups one after another: base at positions 0 to 32, mgmt at 33 to
  // 54 and telco at 55 to 58. Inside each slice only the set of names is checked, not their order.
  Names all = m.GetServiceNames();
  ASSERT_EQ(all.size(), 59u);
  auto slice = [&](size_t from, size_t n) { return Sorted(Names(all.begin() + from, all.begin() + from + n)); };
  EXPECT_EQ(slice(0, 33), Sorted(m.GetBaseServiceNames()));
  EXPECT_EQ(slice(33, 22), Sorted(m.GetMgmtServiceNames()));
  EXPECT_EQ(slice(55, 4), Sorted(m.GetTelcoServiceNames()));
}

TEST_F(ManagerTest, CriticalAndNonCriticalSplitEachGroup) {
  for (const auto& g : m.GetServiceGroups()) {
    // The two lists split each group: together they give the group's names, and each name is on
    // the side its IsCritical says.
    Names crit = m.GetCriticalServices(g), non = m.GetNonCriticalServices(g);
    Names both = crit;
    both.insert(both.end(), non.begin(), non.end());
    EXPECT_EQ(Sorted(both), Sorted(g == "base"   ? m.GetBaseServiceNames()
                                   : g == "mgmt" ? m.GetMgmtServiceNames()
                                   : g == "telco" ? m.GetTelcoServiceNames()
                                                  : m.GetClientServiceNames()))
        << g;
    for (const auto& n : crit) EXPECT_TRUE((*m.Service(g, n))->IsCritical()) << n;
    for (const auto& n : non) EXPECT_FALSE((*m.Service(g, n))->IsCritical()) << n;
  }
  Names non = m.GetNonCriticalServices("base");
  // Hidden services are kept here, unlike the help's list.
  EXPECT_NE(std::find(non.begin(), non.end(), "ordan-rollouts-crds"), non.end());
  // 17 non-critical plus 16 critical services make up the 33 in base.
  EXPECT_EQ(non.size(), 17u);
  EXPECT_EQ(m.GetCriticalServices("base").size(), 16u);
  // An unknown or empty group gives empty lists, not an error.
  EXPECT_TRUE(m.GetCriticalServices("nope").empty());
  EXPECT_TRUE(m.GetNonCriticalServices("").empty());
}

TEST_F(ManagerTest, ServiceLookUpInitialisesAndReportsUnknowns) {
  // The version is set after the manager was built, yet the looked-up services carry it, so
  // Service runs Init on look-up.
  params.OrdanReleaseVersion = "2.5.2";
  struct Case {
    std::string group, name;
    util::Error want;
  } cases[] = {
      {"base", "ordan-networking", {}},
      {"mgmt", "ordan-backend", {}},
      {"telco", "ordan-sriov-crds", {}},
      {"base", "ordan-backend", errServiceNotFound},
      {"client", "ordan-networking", errServiceNotFound},
      {"Base", "ordan-networking", errServiceGroupNotFound},
      {"", "ordan-networking", errServiceGroupNotFound},
      {"all", "ordan-networking", errServiceGroupNotFound},
  };
  // A name in the wrong group, or in the empty client group, gives errServiceNotFound. A group
  // that differs in case, is empty, or is 'all' gives errServiceGroupNotFound, so group names must
  // match exactly.
  for (const auto& c : cases) {
    auto s = m.Service(c.group, c.name);
    // A default util::Error is false, so an empty want marks an expected success.
    if (!c.want) {
      ASSERT_TRUE(s.ok()) << c.group << "/" << c.name << ": " << s.error().message();
      EXPECT_EQ((*s)->GetName(), c.name);
      EXPECT_EQ((*s)->GetRepoName(), "ordan");
      EXPECT_EQ((*s)->GetChartVersion(), "2.5.2");
    } else {
      ASSERT_FALSE(s.ok()) << c.group << "/" << c.name;
      EXPECT_EQ(s.error(), c.want) << c.group << "/" << c.name;
    }
  }

  // Registration does not call Init, so the failure shows up only at look-up, wrapped with the
  // service and group names.
  ASSERT_FALSE(m.RegisterService("telco", "broken", std::make_shared<BrokenInit>()));
  auto broken = m.Service("telco", "broken");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(), "failed to initialize service broken in group telco: no init");
}

TEST_F(ManagerTest, FindServiceGroupAndModeBaseWins) {
  EXPECT_EQ(m.FindServiceGroup("ordan-networking"), "base");
  EXPECT_EQ(m.FindServiceGroup("ordan-capbd"), "mgmt");
  EXPECT_EQ(m.FindServiceGroup("ordan-metacni"), "telco");
  // A name in no group gives an empty group name, not an error.
  EXPECT_EQ(m.FindServiceGroup("ordan-nothing"), "");

  ASSERT_FALSE(m.RegisterService("client", "ordan-client-only", Svc("ordan-client-only", ModeManual)));
  // A name that is already in another group can be registered again; each group keeps its own
  // service object with its own mode.
  ASSERT_FALSE(m.RegisterService("mgmt", "ordan-networking", Svc("ordan-networking", ModeAbsent)));
  ASSERT_FALSE(m.RegisterService("telco", "ordan-capbd", Svc("ordan-capbd", ModeAuto)));
  struct Case {
    std::string name, group, mode;
  } cases[] = {
      {"ordan-networking", "base", "auto"},  // also in mgmt as "absent"
      {"ordan-capbd", "mgmt", "absent"},     // also in telco as "auto"
      {"ordan-cd", "base", "absent"},
      {"ordan-client-only", "client", "manual"},
      {"ordan-nothing", "", "absent"},
      {"", "", "absent"},
  };
  // When a name is in several groups, base is searched before mgmt and mgmt before telco, and the
  // first match supplies the mode. An unknown or empty name reads as absent and has no group.
  for (const auto& c : cases) {
    EXPECT_EQ(m.FindServiceGroup(c.name), c.group) << c.name;
    EXPECT_EQ(m.GetServiceMode(c.name), c.mode) << c.name;
  }
}

TEST(ManagerRegister, Cases) {
  // Built directly rather than through New, the manager starts with empty groups, so only the
  // services registered here exist.
  ServicesManager m(nullptr, nullptr);
  ASSERT_FALSE(m.RegisterService("base", "a", Svc("a", ModeAuto)));
  struct Case {
    std::string group, name;
    bool service;
    util::Error want;
    std::string text;
  } cases[] = {
      {"", "b", true, errRegisterServiceIncorrectParams, "register service error incorrect params"},
      {"base", "", true, errRegisterServiceIncorrectParams, "register service error incorrect params"},
      {"base", "b", false, errRegisterServiceIncorrectParams, "register service error incorrect params"},
      {"other", "b", true, errServiceGroupNotFound, "service group not found"},
      {"base", "a", true, errRegisterService, "register service error already registered"},
      {"mgmt", "a", true, {}, ""},
      {"client", "b", true, {}, ""},
  };
  // The empty group case gets the incorrect-params error, not group-not-found, so empty arguments
  // and a null service are checked before the group is looked up. A duplicate fails only inside
  // the same group; the same name in mgmt succeeds.
  for (const auto& c : cases) {
    util::Error err = m.RegisterService(c.group, c.name, c.service ? Svc(c.name, ModeAuto) : nullptr);
    EXPECT_EQ(err, c.want) << c.group << "/" << c.name;
    EXPECT_EQ(err.message(), c.text) << c.group << "/" << c.name;
  }
  // Failed registrations leave nothing behind: base holds only a, and b exists only in client.
  EXPECT_EQ(m.GetBaseServiceNames(), Names{"a"});
  EXPECT_EQ(m.GetMgmtServiceNames(), Names{"a"});
  EXPECT_EQ(m.GetClientServiceNames(), Names{"b"});
  EXPECT_TRUE(m.GetTelcoServiceNames().empty());
}

TEST_F(ManagerTest, ChangeServiceModeCases) {
  struct Case {
    std::string what;
    Names enabled, disabled;
    std::map<std::string, std::string> modes;  // expected afterwards
    std::string error;                          // "" for success
  } cases[] = {
      {"a non-critical name in both lists ends up auto",
       {"ordan-backup"},
       {"ordan-backup"},
       {{"ordan-backup", "auto"}},
       ""},
      {"a critical service in the disabled list keeps its mode, no error",
       {},
       {"ordan-networking", "ordan-cert-manager-crds"},
       {{"ordan-networking", "auto"}, {"ordan-cert-manager-crds", "auto"}},
       ""},
      {"hidden non-critical services can be switched off",
       {},
       {"ordan-rollouts-crds", "ordan-backup"},
       {{"ordan-rollouts-crds", "absent"}, {"ordan-backup", "absent"}},
       ""},
      {"enabling switches on services that default to absent",
       {"ordan-cd", "ordan-dashboards"},
       {},
       {{"ordan-cd", "auto"}, {"ordan-dashboards", "auto"}, {"ordan-rollouts", "absent"}},
       ""},
      {"unknown names are reported and every other name is still processed",
       {"ordan-nothing", "ordan-cd"},
       {"ordan-backup", "ordan-backend", "ordan-scanner"},
       {{"ordan-cd", "auto"}, {"ordan-backup", "absent"}, {"ordan-scanner", "absent"}},
       "failed to change mode for services: 2 errors occurred:\n\t* service not found\n\t* service not found\n\n"},
      {"one unknown name",
       {},
       {"ordan-descheduler", "Ordan-Backup"},
       {{"ordan-descheduler", "absent"}, {"ordan-backup", "auto"}},
       "failed to change mode for services: 1 error occurred:\n\t* service not found\n\n"},
  };
  // Each case uses a fresh manager so that modes changed by one case do not carry into the next.
  for (const auto& c : cases) {
    params::ServiceConfigParams p;
    ServicesManager fresh = ServicesManager::New(nullptr, &p);
    // A name in both lists ends up auto. Critical names in the disabled list are skipped without
    // an error, and enabling one service leaves other absent services absent. Names missing from
    // the group, including a differently cased one, are each counted as errServiceNotFound while
    // the remaining names are still applied.
    util::Error err = fresh.ChangeServiceMode("base", c.enabled, c.disabled);
    EXPECT_EQ(err.message(), c.error) << c.what;
    if (!c.error.empty()) {
      // The joined error still matches errServiceNotFound through is(), so callers can test for it
      // without parsing the text.
      EXPECT_TRUE(err.is(errServiceNotFound)) << c.what;
    }
    for (const auto& [name, mode] : c.modes) EXPECT_EQ(fresh.GetServiceMode(name), mode) << c.what << ": " << name;
  }
}

TEST_F(ManagerTest, ChangeServiceModeGroups) {
  // Only the named group is looked in.
  util::Error err = m.ChangeServiceMode("mgmt", {"ordan-capbd"}, {"ordan-backup"});
  EXPECT_TRUE(err.is(errServiceNotFound));
  EXPECT_EQ(m.GetServiceMode("ordan-capbd"), "auto");
  EXPECT_EQ(m.GetServiceMode("ordan-backup"), "auto");

  for (const std::string g : {"", "Base", "default"}) {
    util::Error e = m.ChangeServiceMode(g, {"ordan-cd"}, {});
    EXPECT_EQ(e, errServiceGroupNotFound) << g;
    EXPECT_EQ(e.message(), "service group not found") << g;
  }
  // An unknown group fails before any name is handled, so the service keeps absent.
  EXPECT_EQ(m.GetServiceMode("ordan-cd"), "absent");
  // Empty lists succeed for both an empty group and a populated one.
  EXPECT_FALSE(m.ChangeServiceMode("client", {}, {}));
  EXPECT_FALSE(m.ChangeServiceMode("base", {}, {}));
}

TEST(ManagerDeploy, FailuresAreCollectedPerService) {
  params::ServiceConfigParams p;
  ServicesManager m(nullptr, &p);
  ASSERT_FALSE(m.RegisterService("telco", "one", Svc("one", ModeAuto)));
  ASSERT_FALSE(m.RegisterService("telco", "two", Svc("two", ModeAbsent)));
  ASSERT_FALSE(m.RegisterService("telco", "three", std::make_shared<BrokenInit>()));
  // Deploy attempts every service in the group, the absent one included, and collects each failure
  // instead of stopping at the first. Create fails for lack of a client, and the broken service
  // fails at Init. The messages follow the names sorted (one, three, two), not the order of
  // registration.
  util::Error err = m.DeployAllServices(util::Context(), "telco");
  EXPECT_EQ(err.message(),
            "setup services failed: 3 errors occurred:\n"
            "\t* create service failed one: cluster client is nil\n"
            "\t* failed to initialize service three in group telco: no init\n"
            "\t* create service failed two: cluster client is nil\n\n");

  ServicesManager noParams(nullptr, nullptr);
  ASSERT_FALSE(noParams.RegisterService("base", "one", Svc("one", ModeAuto)));
  err = noParams.DeployAllServices(util::Context(), "base");
  EXPECT_EQ(err.message(), "setup services failed: 1 error occurred:\n\t* create service failed one: invalid params\n\n");
  // Without params every Create stops at the params check, and the collected error still matches
  // ErrInvalidParams.
  EXPECT_TRUE(err.is(ErrInvalidParams));

  // An existing but empty group deploys nothing and succeeds; an unknown or empty group name
  // returns errServiceGroupNotFound itself, unwrapped.
  EXPECT_FALSE(m.DeployAllServices(util::Context(), "client"));
  EXPECT_FALSE(m.DeployAllServices(util::Context(), "mgmt"));
  EXPECT_EQ(m.DeployAllServices(util::Context(), "clients"), errServiceGroupNotFound);
  EXPECT_EQ(m.DeployAllServices(util::Context(), "").message(), "service group not found");
}

}  // namespace
}  // namespace systemservices
