// Key paths of the published kubeadm.k8s.io/v1beta3 and kubelet.config.k8s.io/v1beta1
// configuration types, written out from their public definitions, and a check that
// a YAML document uses no other keys. "x.*" marks a map whose keys are free; "[]"
// marks the items of a list.
#pragma once

#include <yaml-cpp/yaml.h>

#include <set>
#include <string>
#include <vector>

namespace kubeadm_keys {

// Keys of the nodeRegistration block that InitConfiguration and JoinConfiguration share, written
// relative to that block; the callers prefix them with Prefixed. The set is a function-local
// static, built on the first call and returned by const reference.
inline const std::set<std::string>& NodeRegistrationKeys() {
  static const std::set<std::string> k = {
      "name", "criSocket", "taints", "taints[].key", "taints[].value", "taints[].effect", "taints[].timeAdded",
      "kubeletExtraArgs", "kubeletExtraArgs.*", "ignorePreflightErrors", "ignorePreflightErrors[]",
      "imagePullPolicy"};
  return k;
}

// Joins the prefix and each key with a dot: with prefix "nodeRegistration", "taints[].key" becomes
// "nodeRegistration.taints[].key" and "kubeletExtraArgs.*" becomes
// "nodeRegistration.kubeletExtraArgs.*". The bare prefix is not added, which is why the callers
// list "nodeRegistration" on its own.
inline std::set<std::string> Prefixed(const std::string& prefix, const std::set<std::string>& keys) {
  std::set<std::string> out;
  for (const auto& k : keys) out.insert(prefix + "." + k);
  return out;
}

// Each block with children is listed bare as well as with its children, because CollectUnknownKeys
// checks a map's own path before it walks into the map.
inline std::set<std::string> InitConfigurationKeys() {
  std::set<std::string> k = {"apiVersion", "kind", "bootstrapTokens", "bootstrapTokens[].token",
                             "bootstrapTokens[].description", "bootstrapTokens[].ttl", "bootstrapTokens[].expires",
                             "bootstrapTokens[].usages", "bootstrapTokens[].usages[]", "bootstrapTokens[].groups",
                             "bootstrapTokens[].groups[]", "nodeRegistration", "localAPIEndpoint",
                             "localAPIEndpoint.advertiseAddress", "localAPIEndpoint.bindPort", "certificateKey",
                             "skipPhases", "skipPhases[]", "patches", "patches.directory"};
  // std::set::merge moves the prefixed keys into k; a key already in k stays in the temporary set,
  // which is then discarded, so the result holds each key once.
  k.merge(Prefixed("nodeRegistration", NodeRegistrationKeys()));
  return k;
}

// Keys of one control-plane component block named c: the block itself, a free map of extra
// arguments and the fields of each extra volume. For c = "scheduler" this gives "scheduler",
// "scheduler.extraArgs.*", "scheduler.extraVolumes[].hostPath" and the rest.
inline std::set<std::string> ComponentKeys(const std::string& c) {
  return {c,
          c + ".extraArgs",
          c + ".extraArgs.*",
          c + ".extraVolumes",
          c + ".extraVolumes[].name",
          c + ".extraVolumes[].hostPath",
          c + ".extraVolumes[].mountPath",
          c + ".extraVolumes[].readOnly",
          c + ".extraVolumes[].pathType"};
}

// Only the keys specific to the API server ("apiServer.certSANs",
// "apiServer.timeoutForControlPlane") are listed here; the parts common to all three components
// come from ComponentKeys below.
inline std::set<std::string> ClusterConfigurationKeys() {
  std::set<std::string> k = {
      "apiVersion", "kind", "etcd", "etcd.local", "etcd.local.imageRepository", "etcd.local.imageTag",
      "etcd.local.dataDir", "etcd.local.extraArgs", "etcd.local.extraArgs.*", "etcd.local.serverCertSANs",
      "etcd.local.serverCertSANs[]", "etcd.local.peerCertSANs", "etcd.local.peerCertSANs[]", "etcd.external",
      "etcd.external.endpoints", "etcd.external.endpoints[]", "etcd.external.caFile", "etcd.external.certFile",
      "etcd.external.keyFile", "networking", "networking.serviceSubnet", "networking.podSubnet",
      "networking.dnsDomain", "kubernetesVersion", "controlPlaneEndpoint", "apiServer.certSANs",
      "apiServer.certSANs[]", "apiServer.timeoutForControlPlane", "dns", "dns.imageRepository", "dns.imageTag",
      "certificatesDir", "imageRepository", "featureGates", "featureGates.*", "clusterName"};
  // This call also supplies the bare "apiServer" key, without which every apiServer child would go
  // unchecked and the block itself would be reported as unknown.
  k.merge(ComponentKeys("apiServer"));
  k.merge(ComponentKeys("controllerManager"));
  k.merge(ComponentKeys("scheduler"));
  return k;
}

// Both discovery forms, bootstrapToken and file, are accepted, as is the controlPlane block, which
// the tests expect only in the files of joining masters.
inline std::set<std::string> JoinConfigurationKeys() {
  std::set<std::string> k = {"apiVersion",
                             "kind",
                             "nodeRegistration",
                             "caCertPath",
                             "discovery",
                             "discovery.bootstrapToken",
                             "discovery.bootstrapToken.token",
                             "discovery.bootstrapToken.apiServerEndpoint",
                             "discovery.bootstrapToken.caCertHashes",
                             "discovery.bootstrapToken.caCertHashes[]",
                             "discovery.bootstrapToken.unsafeSkipCAVerification",
                             "discovery.file",
                             "discovery.file.kubeConfigPath",
                             "discovery.tlsBootstrapToken",
                             "discovery.timeout",
                             "controlPlane",
                             "controlPlane.localAPIEndpoint",
                             "controlPlane.localAPIEndpoint.advertiseAddress",
                             "controlPlane.localAPIEndpoint.bindPort",
                             "controlPlane.certificateKey",
                             "skipPhases",
                             "skipPhases[]",
                             "patches",
                             "patches.directory"};
  k.merge(Prefixed("nodeRegistration", NodeRegistrationKeys()));
  return k;
}

// One flat list with no shared parts. Free maps such as "evictionHard.*" let any subkeys through,
// and "reservedMemory[].limits.*" combines both notations: a free map inside each item of a list.
inline std::set<std::string> KubeletConfigurationKeys() {
  std::set<std::string> k = {
      "apiVersion", "kind", "enableServer", "staticPodPath", "podLogsDir", "syncFrequency", "fileCheckFrequency",
      "httpCheckFrequency", "staticPodURL", "staticPodURLHeader", "staticPodURLHeader.*", "address", "port",
      "readOnlyPort", "tlsCertFile", "tlsPrivateKeyFile", "tlsCipherSuites", "tlsCipherSuites[]",
      "tlsCurvePreferences", "tlsCurvePreferences[]", "tlsMinVersion", "rotateCertificates", "serverTLSBootstrap",
      "authentication", "authentication.x509", "authentication.x509.clientCAFile", "authentication.webhook",
      "authentication.webhook.enabled", "authentication.webhook.cacheTTL", "authentication.anonymous",
      "authentication.anonymous.enabled", "authorization", "authorization.mode", "authorization.webhook",
      "authorization.webhook.cacheAuthorizedTTL", "authorization.webhook.cacheUnauthorizedTTL", "registryPullQPS",
      "registryBurst", "imagePullCredentialsVerificationPolicy", "preloadedImagesVerificationAllowlist",
      "preloadedImagesVerificationAllowlist[]", "eventRecordQPS", "eventBurst", "enableDebuggingHandlers",
      "enableContentionProfiling", "healthzPort", "healthzBindAddress", "oomScoreAdj", "clusterDomain",
      "clusterDNS", "clusterDNS[]", "streamingConnectionIdleTimeout", "nodeStatusUpdateFrequency",
      "nodeStatusReportFrequency", "nodeLeaseDurationSeconds", "imageMinimumGCAge", "imageMaximumGCAge",
      "imageGCHighThresholdPercent", "imageGCLowThresholdPercent", "volumeStatsAggPeriod", "kubeletCgroups",
      "systemCgroups", "cgroupRoot", "cgroupsPerQOS", "cgroupDriver", "cpuManagerPolicy", "singleProcessOOMKill",
      "cpuManagerPolicyOptions", "cpuManagerPolicyOptions.*", "cpuManagerReconcilePeriod",
      "draManagerReconcilePeriod", "memoryManagerPolicy", "topologyManagerPolicy", "topologyManagerScope",
      "topologyManagerPolicyOptions", "topologyManagerPolicyOptions.*", "qosReserved", "qosReserved.*",
      "runtimeRequestTimeout", "hairpinMode", "maxPods", "podCIDR", "podPidsLimit", "resolvConf", "runOnce",
      "cpuCFSQuota", "cpuCFSQuotaPeriod", "nodeStatusMaxImages", "maxOpenFiles", "contentType", "kubeAPIQPS",
      "kubeAPIBurst", "serializeImagePulls", "maxParallelImagePulls", "evictionHard", "evictionHard.*",
      "evictionSoft", "evictionSoft.*", "evictionSoftGracePeriod", "evictionSoftGracePeriod.*",
      "evictionPressureTransitionPeriod", "evictionMaxPodGracePeriod", "evictionMinimumReclaim",
      "evictionMinimumReclaim.*", "mergeDefaultEvictionSettings", "podsPerCore", "enableControllerAttachDetach",
      "protectKernelDefaults", "makeIPTablesUtilChains", "iptablesMasqueradeBit", "iptablesDropBit",
      "featureGates", "featureGates.*", "failSwapOn", "memorySwap", "memorySwap.swapBehavior",
      "containerLogMaxSize", "containerLogMaxFiles", "containerLogMaxWorkers", "containerLogMonitorInterval",
      "configMapAndSecretChangeDetectionStrategy", "systemReserved", "systemReserved.*", "kubeReserved",
      "kubeReserved.*", "reservedSystemCPUs", "showHiddenMetricsForVersion", "systemReservedCgroup",
      "kubeReservedCgroup", "enforceNodeAllocatable", "enforceNodeAllocatable[]", "allowedUnsafeSysctls",
      "allowedUnsafeSysctls[]", "volumePluginDir", "providerID", "kernelMemcgNotification", "logging",
      "logging.format", "logging.flushFrequency", "logging.verbosity", "logging.vmodule",
      "logging.vmodule[].filePattern", "logging.vmodule[].verbosity", "logging.options", "logging.options.text",
      "logging.options.text.splitStream", "logging.options.text.infoBufferSize", "logging.options.json",
      "logging.options.json.splitStream", "logging.options.json.infoBufferSize", "enableSystemLogHandler",
      "enableSystemLogQuery", "shutdownGracePeriod", "shutdownGracePeriodCriticalPods",
      "shutdownGracePeriodByPodPriority", "shutdownGracePeriodByPodPriority[].priority",
      "shutdownGracePeriodByPodPriority[].shutdownGracePeriodSeconds", "crashLoopBackOff",
      "crashLoopBackOff.maxContainerRestartPeriod", "reservedMemory", "reservedMemory[].numaNode",
      "reservedMemory[].limits", "reservedMemory[].limits.*", "enableProfilingHandler", "enableDebugFlagsHandler",
      "seccompDefault", "memoryThrottlingFactor", "memoryReservationPolicy", "registerWithTaints",
      "registerWithTaints[].key", "registerWithTaints[].value", "registerWithTaints[].effect",
      "registerWithTaints[].timeAdded", "registerNode", "tracing", "tracing.endpoint",
      "tracing.samplingRatePerMillion", "localStorageCapacityIsolation", "containerRuntimeEndpoint",
      "imageServiceEndpoint", "failCgroupV1", "userNamespaces", "userNamespaces.idsPerPod"};
  return k;
}

// Key paths of the document `node` that are not in `allowed`.
inline void CollectUnknownKeys(const YAML::Node& node, const std::string& path, const std::set<std::string>& allowed,
                               std::vector<std::string>& unknown) {
  // A map whose path has a ".*" entry is a free map, and nothing beneath it is checked. The
  // top-level document has an empty path and so is never treated as a free map.
  if (node.IsMap()) {
    if (!path.empty() && allowed.count(path + ".*")) return;
    for (const auto& kv : node) {
      std::string key = kv.first.as<std::string>();
      // At the top level the key stands alone, so "kind" is looked up as "kind" and not as
      // ".kind".
      std::string p = path.empty() ? key : path + "." + key;
      // An unknown key is reported once, with its full path, and its subtree is skipped, so a
      // misspelt block gives one entry rather than one per child.
      if (!allowed.count(p)) {
        unknown.push_back(p);
        continue;
      }
      CollectUnknownKeys(kv.second, p, allowed, unknown);
    }
  } else if (node.IsSequence()) {
    // All items of a list share the parent's path plus "[]", so every item of bootstrapTokens is
    // checked against "bootstrapTokens[].token" and its siblings. A scalar ends the walk; its own
    // key was already checked by the map that holds it.
    for (const auto& item : node) CollectUnknownKeys(item, path + "[]", allowed, unknown);
  }
}

// The allowed keys of a document by its kind (empty for an unknown kind).
inline std::set<std::string> KeysForKind(const std::string& kind) {
  // Kinds are matched exactly, case included, and each call builds a fresh set.
  if (kind == "InitConfiguration") return InitConfigurationKeys();
  if (kind == "ClusterConfiguration") return ClusterConfigurationKeys();
  if (kind == "JoinConfiguration") return JoinConfigurationKeys();
  if (kind == "KubeletConfiguration") return KubeletConfigurationKeys();
  return {};
}

}  // namespace kubeadm_keys
