/*
 * Checks the base group's catalogue rows as read through base::Catalogue, FindBaseService and
 * GetNonCriticalServices. The first test checks counts and per-row rules over the whole table. The
 * second compares four chosen rows field by field. The third checks the sorted list of names meant
 * for help text against each row's flags. The tests only read the catalogue, through a const
 * reference and const pointers.
 */
#include "systemservices/base_catalogue.h"

#include <gtest/gtest.h>

#include <set>

namespace systemservices {
namespace {

TEST(BaseCatalogue, HasAllRowsWithUniqueNamesAndKnownDependencies) {
  const auto& rows = base::Catalogue();
  // ASSERT rather than EXPECT, so a wrong row count stops the test before the loops report a flood
  // of follow-on failures.
  ASSERT_EQ(rows.size(), 33u);
  std::set<std::string> names, packages;
  for (const auto& r : rows) {
    // set::insert returns false in .second when the name is already present, so each extra copy of
    // a name is reported once.
    EXPECT_TRUE(names.insert(r.Name).second) << "duplicate " << r.Name;
    packages.insert(r.Package);
    // Mode is kept as text, and only these two words are allowed in the base rows.
    EXPECT_TRUE(r.Mode == "auto" || r.Mode == "absent") << r.Name << " " << r.Mode;
    EXPECT_FALSE(r.UIname.empty()) << r.Name;
    EXPECT_FALSE(r.Description.empty()) << r.Name;
    EXPECT_FALSE(r.Namespace.empty()) << r.Name;
  }
  // There are 20 distinct packages for 33 rows, so several rows share one package.
  EXPECT_EQ(packages.size(), 20u);
  // A second pass is needed because a dependency may name a row that comes later, so every name
  // must be collected first.
  for (const auto& r : rows) {
    for (const auto& d : r.Dependency) EXPECT_TRUE(names.count(d)) << r.Name << " -> " << d;
  }
  int own = 0;
  // OwnValues is a bool that adds as 0 or 1, so this counts the rows that carry values of their
  // own.
  for (const auto& r : rows) own += r.OwnValues;
  EXPECT_EQ(own, 9);
}

TEST(BaseCatalogue, RowsWhole) {
  // FindBaseService returns nullptr for a name not in the catalogue, as the last check of this
  // test shows.
  const ServiceInfo* pm = FindBaseService("ordan-policy-manager");
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->Package, "kyverno");
  EXPECT_EQ(pm->UIname, "Модуль анализа конфигураций приложений");
  EXPECT_EQ(pm->Description,
            "Модуль анализа конфигураций приложений. Анализирует ресурсы кластера на соответствие "
            "настроенным политикам.");
  EXPECT_EQ(pm->Namespace, "kyverno");
  EXPECT_EQ(pm->Mode, "auto");
  EXPECT_FALSE(pm->Critical);
  EXPECT_FALSE(pm->Hidden);
  EXPECT_TRUE(pm->SingleInstance);
  // Vector equality compares by position, so the order of dependencies is part of the row.
  EXPECT_EQ(pm->Dependency, (std::vector<std::string>{"ordan-local-csi", "ordan-cert-manager",
                                                      "ordan-policy-manager-crds"}));
  // A flag with no argument is stored with an empty value.
  EXPECT_EQ(pm->ExtraArgs, (std::map<std::string, std::string>{{"--wait", ""}}));
  EXPECT_FALSE(pm->OwnValues);

  const ServiceInfo* cm = FindBaseService("ordan-cert-manager");
  ASSERT_NE(cm, nullptr);
  EXPECT_EQ(cm->Package, "certmanager");
  EXPECT_EQ(cm->UIname, "Модуль управления TLS-сертификатами");
  // The double blank after "процессы" is part of the text.
  EXPECT_EQ(cm->Description,
            "Модуль управления TLS-сертификатами. Управляет и контролирует процессы  создания, "
            "обновления, продления и отзыва сертификатов TLS (Transport Layer Security) для "
            "различных приложений и компонентов внутри кластера.");
  EXPECT_EQ(cm->Namespace, "cert-manager");
  EXPECT_TRUE(cm->Critical);
  EXPECT_FALSE(cm->Hidden);
  EXPECT_TRUE(cm->SingleInstance);
  EXPECT_EQ(cm->Dependency, std::vector<std::string>{"ordan-cert-manager-crds"});
  EXPECT_TRUE(cm->ExtraArgs.empty());

  const ServiceInfo* cd = FindBaseService("ordan-cd");
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(cd->Mode, "absent");
  EXPECT_FALSE(cd->SingleInstance);
  EXPECT_TRUE(cd->OwnValues);
  EXPECT_EQ(cd->Dependency,
            (std::vector<std::string>{"ordan-cd-crds", "ordan-ingress-controller"}));

  const ServiceInfo* crds = FindBaseService("ordan-cd-crds");
  ASSERT_NE(crds, nullptr);
  EXPECT_TRUE(crds->Hidden);
  EXPECT_FALSE(crds->SingleInstance);
  EXPECT_FALSE(crds->Critical);

  EXPECT_EQ(FindBaseService("ordan-unknown"), nullptr);
}

TEST(BaseCatalogue, NonCriticalServicesSortedForHelp) {
  const std::vector<std::string> want = {
      "ordan-backup",       "ordan-cd",           "ordan-cert-expiration",
      "ordan-dashboards",   "ordan-descheduler",  "ordan-ingress-controller",
      "ordan-log-operator", "ordan-metrics",      "ordan-policy-manager",
      "ordan-rollouts",     "ordan-scanner"};
  // Only rows neither hidden nor critical appear, in name order. ordan-cert-manager (critical) and
  // ordan-cd-crds (hidden) are therefore missing, while ordan-cd, which is neither, is present.
  const auto got = GetNonCriticalServices();
  EXPECT_EQ(got, want);
  for (const auto& n : got) {
    const ServiceInfo* s = FindBaseService(n);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->Hidden || s->Critical) << n;
  }
}

}  // namespace
}  // namespace systemservices
