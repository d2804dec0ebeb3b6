// The catalogues of the four groups as the services manager sees them.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "systemservices/catalogue.h"
#include "systemservices/values.h"
#include "systemservices/values_fixtures.h"

namespace systemservices {
namespace {

using nlohmann::ordered_json;

const std::string kGolden = std::string(ORDCTL_SOURCE_DIR) + "/tests/systemservices/testdata/catalogue.json";

struct Group {
  std::string name;
  const std::vector<std::string>* packages;
  ServiceMap (*buildPackage)(std::string_view);
  ServiceMap (*buildAll)();
};

std::vector<Group> Groups() {
  return {{"base", &base::Packages(), base::BuildServiceConfigManager, base::BuildServices},
          {"mgmt", &mgmt::Packages(), mgmt::BuildServiceConfigManager, mgmt::BuildServices},
          {"telco", &telco::Packages(), telco::BuildServiceConfigManager, telco::BuildServices}};
}

const Config& ConfigOfService(const ServicePtr& s) { return dynamic_cast<const Config&>(*s); }

// The chart values the service's resource gets in a single-node cluster: "own" (values
// of its own), "empty", or what failed.
std::string ValuesOf(const ServicePtr& s) {
  static params::ServiceConfigParams p = values_test::StandaloneParams();
  if (auto err = s->Init(nullptr, &p)) return "Init: " + err.message();
  auto values = s->GenerateValues();
  if (!values) return "GenerateValues: " + values.error().message();
  return values->empty() ? "empty" : "own";
}

// One service as the catalogue builds it, read back through its interface.
ordered_json Entry(const std::string& package, const ServicePtr& s) {
  ordered_json e;
  e["name"] = s->GetName();
  e["package"] = package;
  e["uiname"] = s->GetUIName();
  e["description"] = s->GetDescription();
  e["namespace"] = s->GetNamespace();
  e["mode"] = s->GetMode();
  e["critical"] = s->IsCritical();
  e["hidden"] = s->IsHidden();
  e["singleInstance"] = ConfigOfService(s).SingleInstance;
  e["dependency"] = s->GetDependency();
  e["extraargs"] = s->GetExtraArgs();
  e["values"] = ValuesOf(s);
  return e;
}

// Every group's services by package, in package order, then by name.
ordered_json Rendered() {
  ordered_json out = ordered_json::object();
  for (const auto& g : Groups()) {
    ordered_json list = ordered_json::array();
    for (const auto& pkg : *g.packages) {
      for (const auto& [name, svc] : g.buildPackage(pkg)) list.push_back(Entry(pkg, svc));
    }
    out[g.name] = list;
  }
  out["client"] = ordered_json::array();
  return out;
}

TEST(Catalogue, EveryEntryAsReviewed) {
  std::ifstream in(kGolden);
  ASSERT_TRUE(in) << kGolden;
  std::stringstream ss;
  ss << in.rdbuf();
  ordered_json want = ordered_json::parse(ss.str());
  ordered_json got = Rendered();
  if (got != want) {
    std::ofstream(std::string(ORDCTL_BINARY_DIR) + "/catalogue.actual.json") << got.dump(1) << "\n";
  }
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [group, list] : want.items()) {
    ASSERT_EQ(got[group].size(), list.size()) << group;
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(got[group][i], list[i]) << group << " #" << i;
  }
}

TEST(Catalogue, GroupsMergeTheirPackagesIntoFreshObjects) {
  struct Want {
    size_t services, packages;
  };
  const std::map<std::string, Want> want = {{"base", {33, 20}}, {"mgmt", {22, 11}}, {"telco", {4, 3}}};
  std::set<std::string> allNames;
  for (const auto& g : Groups()) {
    ServiceMap all = g.buildAll();
    EXPECT_EQ(all.size(), want.at(g.name).services) << g.name;
    EXPECT_EQ(g.packages->size(), want.at(g.name).packages) << g.name;
    size_t fromPackages = 0;
    for (const auto& pkg : *g.packages) {
      ServiceMap m = g.buildPackage(pkg);
      EXPECT_FALSE(m.empty()) << g.name << "/" << pkg;
      fromPackages += m.size();
      for (const auto& [name, svc] : m) {
        ASSERT_TRUE(svc);
        EXPECT_EQ(svc->GetName(), name);
        EXPECT_TRUE(all.count(name)) << name;
      }
    }
    // No package shares a service with another, and no row sits outside the package list.
    EXPECT_EQ(fromPackages, all.size()) << g.name;
    EXPECT_TRUE(g.buildPackage("no-such-package").empty());
    for (const auto& [name, svc] : all) EXPECT_TRUE(allNames.insert(name).second) << "in two groups: " << name;

    // Each call builds new objects: a mode changed in one build is not seen by the next.
    ServiceMap again = g.buildAll();
    for (auto& [name, svc] : all) {
      EXPECT_NE(svc.get(), again.at(name).get()) << name;
      Mode before = again.at(name)->GetMode();
      svc->SetMode(before == ModeAuto ? ModeAbsent : ModeAuto);
      EXPECT_EQ(again.at(name)->GetMode(), before) << name;
    }
  }
  EXPECT_TRUE(clientcluster::BuildServices().empty());
}

TEST(Catalogue, DependenciesNameKnownServices) {
  ServiceMap base = base::BuildServices();
  for (const auto& g : Groups()) {
    ServiceMap own = g.buildAll();
    for (const auto& [name, svc] : own) {
      for (const auto& dep : svc->GetDependency()) {
        EXPECT_TRUE(own.count(dep) || base.count(dep)) << g.name << ": " << name << " -> " << dep;
        EXPECT_NE(dep, name);
      }
    }
  }
}

// Without params every service refuses an update with ErrInvalidParams before anything
// else, but the continuous-delivery service, which skips that check (and fails later).
TEST(Catalogue, OnlyContinuousDeliveryUpdatesWithoutTheParamsCheck) {
  for (const auto& g : Groups()) {
    for (const auto& [name, svc] : g.buildAll()) {
      // The catalogue leaves what Init and Create set empty.
      EXPECT_TRUE(svc->GetRepoName().empty()) << name;
      EXPECT_TRUE(svc->GetChartVersion().empty()) << name;
      EXPECT_FALSE(svc->IsInsecure()) << name;
      ASSERT_FALSE(svc->Init(nullptr, nullptr)) << name;
      util::Error err = svc->Update(util::Context());
      ASSERT_TRUE(err) << name;
      EXPECT_EQ(err == ErrInvalidParams, name != "ordan-cd") << name << ": " << err.message();
    }
  }
}

}  // namespace
}  // namespace systemservices
