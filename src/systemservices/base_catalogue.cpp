/*
 * Holds the base catalogue of system services as one table of ServiceInfo rows plus the list of
 * its package names, and builds services from them. The table is a function-local static, so
 * FindBaseService, base::Catalogue and BuildServiceConfigManager all read the same rows, and a
 * pointer into it stays valid until the program ends. BuildServices hands the package list and
 * BuildServiceConfigManager to BuildGroup. BuildServiceConfigManager passes the whole table and
 * one package name to BuildPackage, adding a service maker only for "argocd".
 * GetNonCriticalServices builds every service again on each call and keeps the sorted names of
 * those neither hidden nor critical.
 */
#include "systemservices/base_catalogue.h"

#include <algorithm>

namespace systemservices {

namespace {

// Columns: Name, Package, UIname, Description, Namespace, Mode, Critical,
// Hidden, SingleInstance, Dependency, ExtraArgs, OwnValues.
// Built on its first use rather than at start: a few hundred strings that the commands
// which install nothing never read.
const std::vector<ServiceInfo>& BaseCatalogue() {
  // Rules the rows keep: every Name is distinct; every Package value appears in kBasePackages;
  // every Dependency names the Name of another row. Renaming a row therefore means updating each
  // Dependency that lists it, so that each still names a row; ordan-networking, for one, is listed
  // by many rows. Every row whose Name ends in "-crds" is hidden and has no dependencies. Mode is
  // "absent" only for ordan-rollouts, ordan-cd and ordan-dashboards and "auto" elsewhere.
  // ordan-policy-manager is the only row with ExtraArgs, a "--wait" flag with an empty value.
  static const std::vector<ServiceInfo> table = {
      {"ordan-rollouts-crds", "argo-rollout",
       "CRD модуля управления развертыванием прикладных сервисов",
       "CRD модуля управления развертыванием прикладных сервисов",
       "ordan-rollouts", "auto", false, true, true,
       {},
       {}, false},
      {"ordan-rollouts", "argo-rollout",
       "Модуль управления развертыванием прикладных сервисов",
       "Модуль управления развертыванием прикладных сервисов. Автоматизирует развертывание новых версий ПО с контролем прикладных ошибок. Поддерживает: blue-green, canary, canary analysis, experimentation, и progressive deliver",
       "ordan-rollouts", "absent", false, false, false,
       {"ordan-ingress-controller", "ordan-rollouts-crds"},
       {}, false},
      {"ordan-cd", "argocd",
       "Модуль непрерывной доставки приложений",
       "Модуль непрерывной доставки приложений. Представляет собой декларативный инструмент для непрерывной доставки в Kubernetes по модели GitOps.",
       "ordan-cd", "absent", false, false, false,
       {"ordan-cd-crds", "ordan-ingress-controller"},
       {}, true},
      {"ordan-cd-crds", "argocd",
       "CRD для модуля непрерывной доставки приложений",
       "CRD для модуля непрерывной доставки приложений",
       "ordan-cd", "auto", false, true, false,
       {},
       {}, false},
      {"ordan-cert-expiration", "cert-expiration",
       "Модуль проверки сертификатов API Kubernetes",
       "Модуль проверки сертификатов API Kubernetes. Собирает данные по срокам окончания сертификатов и передает в качестве метрик в Мониторинг (Prometheus). При помощи этого сервиса можно настроить оповещение о приближении окончания срока действия сертификатов.",
       "ordan-cert-expiration", "auto", false, false, true,
       {"ordan-monitoring-crds"},
       {}, false},
      {"ordan-cert-manager", "certmanager",
       "Модуль управления TLS-сертификатами",
       "Модуль управления TLS-сертификатами. Управляет и контролирует процессы  создания, обновления, продления и отзыва сертификатов TLS (Transport Layer Security) для различных приложений и компонентов внутри кластера.",
       "cert-manager", "auto", true, false, true,
       {"ordan-cert-manager-crds"},
       {}, false},
      {"ordan-cert-manager-crds", "certmanager",
       "Компонент создания ресурсов для модуля управления TLS-сертификатами",
       "Компонент создания ресурсов для модуля управления TLS-сертификатами. Позволяет автоматизировать процессы создания, обновления, продления и отзыва TLS-сертификатов, используемых в Kubernetes.",
       "cert-manager", "auto", true, true, true,
       {},
       {}, false},
      {"ordan-networking", "cilium",
       "Модуль управления сетями кластера",
       "Модуль управления сетями кластера. Обеспечивает сетевую функциональность и взаимодействие между различными компонентами кластера, такими как контейнеры, поды, узлы и сервисы.",
       "kube-system", "auto", true, false, true,
       {"ordan-monitoring-crds"},
       {}, true},
      {"ordan-caching-dns", "coredns",
       "Модуль управления локальным DNS",
       "Модуль управления локальным DNS. Служит для внутренней системы разрешения имен DNS в кластере. Он реализует локальный DNS-кэш на каждом узле кластера, что увеличивает эффективность работы DNS и улучшает производительность приложений.",
       "kube-system", "auto", true, false, true,
       {"ordan-networking"},
       {}, false},
      {"ordan-descheduler", "descheduler",
       "Модуль распределения нагрузки узлов",
       "Модуль распределения нагрузки узлов. Обеспечивает оптимальное распределение ресурсов и балансировку нагрузки между узлами в кластере. Descheduler анализирует текущее состояние распределения подов в кластере и, при необходимости, инициирует их перемещение или удаление для улучшения общей производительности и стабильности системы.",
       "kube-system", "auto", false, false, true,
       {"ordan-networking"},
       {}, false},
      {"ordan-log-operator", "fluentbit",
       "Модуль локального сбора логов",
       "Модуль локального сбора логов. Собирает, агрегирует и анализирует журналы логов приложений. Использует за основу Fluentbit.",
       "logging", "auto", false, false, true,
       {"ordan-log-operator-crds", "ordan-local-csi"},
       {}, true},
      {"ordan-log-operator-crds", "fluentbit",
       "CRD для модуля сбора логов",
       "CRD для модуля сбора логов",
       "logging", "auto", false, true, true,
       {},
       {}, false},
      {"ordan-dashboards", "grafana",
       "Модуль графического отображения метрик",
       "Модуль графического отображения метрик. Обеспечивает возможность визуализации и анализа данных, используемых для мониторинга систем, сетей и приложений.",
       "monitoring", "absent", false, false, false,
       {"ordan-metrics"},
       {}, true},
      {"ordan-vip", "kube-vip",
       "Модуль управления виртуальными IP-адресами. Компонент конфигурации узлов",
       "Модуль управления виртуальными IP-адресами. Компонент конфигурации узлов. Проверяет ресурсы сервиса с типом LoadBalancer. Из параметров этого LoadBalancer извлекает присвоенный External IP и поднимает его на одном из узлов.",
       "kube-vip", "auto", true, false, true,
       {"ordan-networking"},
       {}, false},
      {"ordan-vip-provider", "kube-vip",
       "Модуль управления виртуальными IP-адресами. Компонент конфигурации сервисов",
       "Модуль управления виртуальными IP-адресами. Компонент конфигурации сервисов. Предоставляет виртуальный IP для кластера и балансировщика.",
       "kube-vip", "auto", true, false, true,
       {"ordan-networking"},
       {}, false},
      {"ordan-policy-manager-crds", "kyverno",
       "CRD модуля анализа конфигураций приложений",
       "CRD модуля анализа конфигураций приложений",
       "kyverno", "auto", true, true, true,
       {},
       {}, false},
      {"ordan-policy-manager", "kyverno",
       "Модуль анализа конфигураций приложений",
       "Модуль анализа конфигураций приложений. Анализирует ресурсы кластера на соответствие настроенным политикам.",
       "kyverno", "auto", false, false, true,
       {"ordan-local-csi", "ordan-cert-manager", "ordan-policy-manager-crds"},
       {{"--wait", ""}}, false},
      {"ordan-policies", "kyverno",
       "Компонент модуля анализа конфигураций приложений",
       "Компонент модуля анализа конфигураций приложений. Содержит набор политик для анализа ресурсов кластера.",
       "kyverno", "auto", false, true, true,
       {"ordan-policy-manager"},
       {}, false},
      {"ordan-ingress-controller", "nginx",
       "Модуль управления внешними подключениями",
       "Модуль управления внешними подключениями (Ingress). Обеспечивает управление и маршрутизацию входящего трафика извне к различным сервисам и приложениям, развернутым в контейнерах.",
       "ingress", "auto", false, false, false,
       {"ordan-networking", "ordan-cert-manager-crds"},
       {}, true},
      {"ordan-metrics", "prometheus",
       "Модуль локального сбора метрик",
       "Модуль локального сбора метрик. Собирает метрики сервисов, запущенных в кластерах.",
       "monitoring", "auto", false, false, false,
       {"ordan-monitoring-crds", "ordan-local-csi", "ordan-cert-manager"},
       {}, true},
      {"ordan-monitoring-crds", "prometheus",
       "Компонент модуля локального сбора метрик",
       "Компонент модуля локального сбора метрик. Позволяет управлять процессом сбора метрик разных сервисов без необходимости ручного изменения конфигурационных файлов.",
       "monitoring", "auto", true, true, true,
       {},
       {}, false},
      {"ordan-local-csi", "raw-file-provisioner",
       "Модуль локального хранения",
       "Модуль локального хранения. Отвечает за автоматическое создание Persistent Volumes на локальных файловых системах узлов.",
       "rawfile-provisioner", "auto", true, false, true,
       {"ordan-networking"},
       {}, false},
      {"ordan-node-config", "ordan-node-config",
       "Модуль управления конфигурациями узлов",
       "Модуль управления конфигурациями узлов. Позволяет централизованно управлять, изменять и отслеживать все конфигурационные параметры, связанные с узлами, их сетевыми настройками, ресурсами и политиками безопасности.",
       "ordan-node-config-system", "auto", true, false, true,
       {"ordan-node-config-crds", "ordan-networking"},
       {}, false},
      {"ordan-node-config-crds", "ordan-node-config",
       "Компонент модуля управления конфигурациями узлов",
       "Компонент модуля управления конфигурациями узлов",
       "ordan-node-config-system", "auto", true, true, true,
       {},
       {}, false},
      {"ordan-cluster-roles", "ordan-roles",
       "Кластерные роли Платформы",
       "Кластерные роли Платформы. Модуль хранения стандартного набора кластерных ролей Платформы.",
       "kube-system", "auto", true, true, true,
       {},
       {}, false},
      {"ordan-services", "ordan-services",
       "Модуль управления сервисами",
       "Модуль управления системными и корпоративными сервисами.",
       "ordan-services-system", "auto", true, false, true,
       {"ordan-services-crds", "ordan-networking"},
       {}, true},
      {"ordan-services-crds", "ordan-services",
       "CRD для модуля управления сервисами",
       "CRD для модуля управления сервисами",
       "ordan-services-system", "auto", true, true, true,
       {},
       {}, false},
      {"ordan-update", "ordan-update",
       "Модуль обновления кластера",
       "Модуль обновления кластера. Обновляет кластер управления платформы.",
       "ordan-update-system", "auto", true, false, true,
       {"ordan-update-crds", "ordan-networking"},
       {}, true},
      {"ordan-update-crds", "ordan-update",
       "CRD для модуля обновления кластера",
       "CRD для модуля обновления кластера",
       "ordan-update-system", "auto", true, true, true,
       {},
       {}, false},
      {"ordan-scanner", "trivy",
       "Модуль сканирования образов контейнеров",
       "Модуль сканирования образов контейнеров. Осуществляет сканирования образов контейнеров для идентификации уязвимостей.",
       "trivy-system", "auto", false, false, true,
       {"ordan-scanner-crds", "ordan-networking"},
       {}, true},
      {"ordan-scanner-crds", "trivy",
       "Компонент модуля сканирования образов контейнеров",
       "Компонент модуля сканирования образов контейнеров",
       "trivy-system", "auto", false, true, true,
       {},
       {}, false},
      {"ordan-backup", "velero",
       "Модуль резервного копирования и восстановления",
       "Модуль резервного копирования и восстановления. Обеспечивает создание резервных копий, назначение расписания и восстановление данных из ранее созданных резервных копий.",
       "velero", "auto", false, false, true,
       {"ordan-backup-crds", "ordan-networking"},
       {}, false},
      {"ordan-backup-crds", "velero",
       "CRD для модуля резервного копирования и восстановления",
       "CRD для модуля резервного копирования и восстановления",
       "velero", "auto", false, true, true,
       {},
       {}, false},
  };
  // Returns a reference, not a copy. The vector is const and is initialised once, which C++
  // guarantees even when first calls race, so each row keeps one address for the whole run;
  // FindBaseService relies on this when it hands out pointers.
  return table;
}

// Holds each distinct Package value of the table exactly once, in the order it first appears there
// (twenty names). BuildServices reaches packages only through this list, so a row with a new
// Package needs the name added here as well. Unlike the table, this vector is a namespace-scope
// object, built during static initialisation rather than on first use.
const std::vector<std::string> kBasePackages = {
    "argo-rollout", "argocd",      "cert-expiration", "certmanager",          "cilium",
    "coredns",      "descheduler", "fluentbit",       "grafana",              "kube-vip",
    "kyverno",      "nginx",       "prometheus",      "raw-file-provisioner", "ordan-node-config",
    "ordan-roles",  "ordan-services", "ordan-update", "trivy",                "velero"};

// The continuous-delivery package's service has its own Update.
ServicePtr MakeCdService(Config c) { return std::make_shared<CdService>(std::move(c)); }

}  // namespace

// Scans the table linearly, comparing Name only. Because Names are distinct, the first match is
// the only one. An unknown name returns nullptr, so callers must check before use. Otherwise the
// pointer refers into the static table and stays valid until the program ends.
const ServiceInfo* FindBaseService(const std::string& name) {
  for (const auto& s : BaseCatalogue()) {
    if (s.Name == name) return &s;
  }
  return nullptr;
}

namespace base {

// Both accessors return references to the same objects on every call, without copying; Catalogue
// gives the rows in table order, Packages the list above.
const std::vector<ServiceInfo>& Catalogue() { return BaseCatalogue(); }
const std::vector<std::string>& Packages() { return kBasePackages; }

// Takes a single package name, e.g. "kyverno", which has three rows in the table. The whole table
// is handed to BuildPackage along with the name, not only that package's rows.
ServiceMap BuildServiceConfigManager(std::string_view package) {
  // Only "argocd" gets a maker: MakeCdService moves the Config into a new CdService. Every other
  // package passes nullptr, and what that means is left to BuildPackage.
  return BuildPackage(BaseCatalogue(), package, package == "argocd" ? MakeCdService : nullptr);
}

// Pairs the package list with the per-package builder. GetNonCriticalServices calls this too, so
// each of its calls builds all services afresh instead of reusing an earlier result.
ServiceMap BuildServices() { return BuildGroup(kBasePackages, BuildServiceConfigManager); }

std::vector<std::string> GetNonCriticalServices() {
  std::vector<std::string> names;
  // The hidden and critical flags are read from the built services through IsHidden and
  // IsCritical, not from the table's columns directly.
  for (const auto& [name, svc] : BuildServices()) {
    // A service is listed only when both of its flags are false; a service that is either hidden
    // or critical is dropped.
    if (!svc->IsHidden() && !svc->IsCritical()) names.push_back(name);
  }
  // Sorting makes the result independent of ServiceMap's own iteration order. The vector is empty
  // when every service is hidden or critical.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace base

}  // namespace systemservices
