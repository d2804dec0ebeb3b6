/*
 * Produces the three hardening entries: the /etc/kubernetes directory, an EncryptionConfiguration
 * and an audit policy. The encryption config lists aescbc before identity, so new secrets are
 * written encrypted with key1 while data stored unencrypted can still be read. The audit policy
 * drops the RequestReceived and ResponseStarted stages. Kubernetes applies the first rule that
 * matches a request, so a rule inserted above another can change the level a request gets.
 * Requests that no rule matches are not logged.
 */
#include "ncigenerator/file_entry.h"
#include "ncigenerator/ncigenerator.h"
#include "util/format.h"

namespace ncigenerator {

namespace {

// One line on purpose: the whole text is found by one search. %s is the key.
// clang-format off
constexpr const char* kSecretsEncryption = "---\napiVersion: apiserver.config.k8s.io/v1\nkind: EncryptionConfiguration\nresources:\n  - resources:\n    - secrets\n    providers:\n    - aescbc:\n        keys:\n          - name: key1\n            secret: %s\n    - identity: {}\n";
// clang-format on

constexpr const char* kAuditPolicy = R"(---
apiVersion: audit.k8s.io/v1
kind: Policy
omitStages:
  - "RequestReceived"
  - "ResponseStarted"
rules:
  # Метаданные изменений узлов, развёртываний, подов и чтения журналов подов
  - level: Metadata
    verbs: ["create", "update", "delete"]
    resources:
    - group: ""
      resources: ["nodes", "deployments", "pods/log", "pods"]
  # Полные запросы на выполнение команд в подах
  - level: Request
    resources:
    - group: ""
      resources: ["pods/exec"]
  # Без записи: служебные обращения системных учётных записей к endpoints, services и leases
  - level: None
    users:
      - "system:serviceaccounts:monitoring"
      - "system:serviceaccount:monitoring:ordan-metrics-operator"
      - "system:serviceaccounts:ordan-backend"
      - "system:serviceaccounts:ingress"
      - "system:nodes"
      - "system:serviceaccounts:trivy-system"
      - "system:serviceaccounts:cert-manager"
      - "system:serviceaccounts:metallb-system"
      - "system:serviceaccounts:kyverno"
      - "system:serviceaccounts:ordan-operator-system"
      - "system:serviceaccounts:kube-system"
      - "system:serviceaccount:ordan-cert-expiration:ordan-cert-expiration"
      - "system:serviceaccount:ordan-services-system:default"
      - "system:serviceaccount:kube-system:cilium-operator"
      - "system:serviceaccount:kube-vip:ordan-vip-provider"
      - "system:kube-controller-manager"
      - "system:kube-scheduler"
      - "system:serviceaccount:kyverno:ordan-policy-manager"
      - "system:serviceaccount:kyverno:ordan-policy-manager-cleanup-controller"
      - "system:serviceaccount:ordan-node-config-system:default"
      - "system:serviceaccount:cert-manager:ordan-cert-manager-webhook"
      - "system:serviceaccount:trivy-system:ordan-scanner"
      - "system:apiserver"
      - "system:serviceaccount:logging:fluent-operator"
      - "system:serviceaccount:kube-system:generic-garbage-collector"
      - "system:serviceaccount:kube-system:job-controller"
    verbs: ["watch", "list", "create", "update", "get", "delete"]
    resources:
    - group: ""
      resources: ["endpoints", "services", "leases"]
  # Метаданные операций с секретами, картами конфигурации и служебными учётными записями
  - level: Metadata
    verbs: ["create", "update", "delete", "get"]
    resources:
    - group: ""
      resources: ["secrets", "configmaps", "serviceaccount"]
  # Запросы на изменение конфигураций сервисов платформы
  - level: Request
    verbs: ["create", "delete", "update", "patch"]
    resources:
    - group: "ops.ordan.example"
      resources: ["ordanserviceconfigs"]
  # Запросы на изменение конфигураций репозиториев платформы
  - level: Request
    verbs: ["create", "delete", "update", "patch"]
    resources:
    - group: "ops.ordan.example"
      resources: ["ordanrepoconfigs"]
  # Запросы аутентифицированных пользователей на изменение ролей и привязок ролей
  - level: Request
    userGroups: ["system:authenticated"]
    verbs: ["create", "delete", "update", "patch"]
    resources:
    - group: "rbac.authorization.k8s.io"
      resources: ["roles", "clusterroles", "clusterrolebindings", "rolebindings"]
  # Запросы аутентифицированных пользователей на изменение ролей групп и пользователей платформы
  - level: Request
    userGroups: ["system:authenticated"]
    verbs: ["create", "delete", "update", "patch"]
    resources:
    - group: "permissions.ordan.example"
      resources: ["grouproles", "userroles"]
)";

}  // namespace

// The key is placed as is into the unquoted secret field, so its text must be valid YAML at that
// spot. The secrets file gets mode 0600, while the other two are readable by all. GetNCIFiles
// drops this file on non-master nodes by comparing paths with SecretsEncryptionPath, so the entry
// must keep that constant as its path. The order is directory, encryption config, then audit
// policy, and callers keep it.
std::vector<v1::File> getSecureConfig(const std::string& encryptionKey) {
  return {
      detail::Entry("/etc/kubernetes", v1::FileTypeDirectory, "0755"),
      detail::Entry(SecretsEncryptionPath, v1::FileTypeFile, "0600", util::Sprintf(kSecretsEncryption, encryptionKey)),
      detail::Entry(AuditPolicyPath, v1::FileTypeFile, "0644", kAuditPolicy),
  };
}

}  // namespace ncigenerator
