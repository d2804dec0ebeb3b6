#include "systemservices/catalogue.h"

namespace systemservices {

namespace {

// Columns: Name, Package, UIname, Description, Namespace, Mode, Critical,
// Hidden, SingleInstance, Dependency, ExtraArgs, OwnValues.
// Built on its first use rather than at start: a few hundred strings that the commands
// which install nothing never read.
const std::vector<ServiceInfo>& Table() {
  static const std::vector<ServiceInfo> table = {
      {"ordan-metacni", "multus",
       "Metacni",
       "Metacni для работы с дополнительными сетями.",
       "kube-system", "auto", true, false, true,
       {"ordan-networking"},
       {}, false},
      {"ordan-sriov", "sriov",
       "SRIOV оператор",
       "Оператор для работы с SRIOV интерфейсами",
       "kube-system", "auto", false, false, true,
       {"ordan-sriov-crds", "ordan-networking", "ordan-metacni"},
       {}, false},
      {"ordan-sriov-crds", "sriov",
       "CRD для SRIOV оператор",
       "CRD операторa для работы с SRIOV интерфейсами",
       "kube-system", "auto", false, false, true,
       {},
       {}, false},
      {"ordan-metacni-ipam", "whereabouts",
       "Metacni-IPAM",
       "IPAM Whereabouts для Multus metacni",
       "kube-system", "auto", true, false, true,
       {"ordan-networking", "ordan-metacni"},
       {}, false},
  };
  return table;
}

const std::vector<std::string> kPackages = {"multus", "whereabouts", "sriov"};

}  // namespace

namespace telco {

const std::vector<ServiceInfo>& Catalogue() { return Table(); }
const std::vector<std::string>& Packages() { return kPackages; }

ServiceMap BuildServiceConfigManager(std::string_view package) { return BuildPackage(Table(), package); }

ServiceMap BuildServices() { return BuildGroup(kPackages, BuildServiceConfigManager); }

}  // namespace telco

}  // namespace systemservices
