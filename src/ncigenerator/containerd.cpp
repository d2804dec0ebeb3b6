/*
 * Builds containerd's configuration for the generated node files. kContainerdConfig is containerd
 * 1.6's default configuration with three format verbs. ContainerdConfigText fills them with a
 * pause image from the default registry, false for systemd_cgroup, and the certs.d directory as
 * the registry config_path, then puts a tab before every line after the first. getContainerdConfig
 * wraps that text in a file entry beside the directories the configuration refers to: containerd's
 * own directory, certs.d and the default registry's directory under it. It also adds an etcd-owned
 * data directory.
 */
#include "ncigenerator/file_entry.h"
#include "ncigenerator/ncigenerator.h"
#include "util/build_settings.h"
#include "util/format.h"
#include "util/text.h"

namespace ncigenerator {

namespace {

// containerd 1.6's default configuration ("containerd config default") with
// three values: %s sandbox_image, %t systemd_cgroup, %s the registry config_path.
// Written out, every line after the first starts with a tab.
constexpr const char* kContainerdConfig = R"(disabled_plugins = []
imports = []
oom_score = 0
plugin_dir = ""
required_plugins = []
root = "/var/lib/containerd"
state = "/run/containerd"
temp = ""
version = 2

[cgroup]
  path = ""

[debug]
  address = ""
  format = ""
  gid = 0
  level = ""
  uid = 0

[grpc]
  address = "/run/containerd/containerd.sock"
  gid = 0
  max_recv_message_size = 16777216
  max_send_message_size = 16777216
  tcp_address = ""
  tcp_tls_ca = ""
  tcp_tls_cert = ""
  tcp_tls_key = ""
  uid = 0

[metrics]
  address = ""
  grpc_histogram = false

[plugins]

  [plugins."io.containerd.gc.v1.scheduler"]
    deletion_threshold = 0
    mutation_threshold = 100
    pause_threshold = 0.02
    schedule_delay = "0s"
    startup_delay = "100ms"

  [plugins."io.containerd.grpc.v1.cri"]
    device_ownership_from_security_context = false
    disable_apparmor = false
    disable_cgroup = false
    disable_hugetlb_controller = true
    disable_proc_mount = false
    disable_tcp_service = true
    enable_selinux = false
    enable_tls_streaming = false
    enable_unprivileged_icmp = false
    enable_unprivileged_ports = false
    ignore_image_defined_volumes = false
    max_concurrent_downloads = 3
    max_container_log_line_size = 16384
    netns_mounts_under_state_dir = false
    restrict_oom_score_adj = false
    sandbox_image = "%s"
    selinux_category_range = 1024
    stats_collect_period = 10
    stream_idle_timeout = "4h0m0s"
    stream_server_address = "127.0.0.1"
    stream_server_port = "0"
    systemd_cgroup = %t
    tolerate_missing_hugetlb_controller = true
    unset_seccomp_profile = ""

    [plugins."io.containerd.grpc.v1.cri".cni]
      bin_dir = "/opt/cni/bin"
      conf_dir = "/etc/cni/net.d"
      conf_template = ""
      ip_pref = ""
      max_conf_num = 1

    [plugins."io.containerd.grpc.v1.cri".containerd]
      default_runtime_name = "runc"
      disable_snapshot_annotations = true
      discard_unpacked_layers = false
      ignore_rdt_not_enabled_errors = false
      no_pivot = false
      snapshotter = "overlayfs"

      [plugins."io.containerd.grpc.v1.cri".containerd.default_runtime]
        base_runtime_spec = ""
        cni_conf_dir = ""
        cni_max_conf_num = 0
        container_annotations = []
        pod_annotations = []
        privileged_without_host_devices = false
        runtime_engine = ""
        runtime_path = ""
        runtime_root = ""
        runtime_type = ""

        [plugins."io.containerd.grpc.v1.cri".containerd.default_runtime.options]

      [plugins."io.containerd.grpc.v1.cri".containerd.runtimes]

        [plugins."io.containerd.grpc.v1.cri".containerd.runtimes.runc]
          base_runtime_spec = ""
          cni_conf_dir = ""
          cni_max_conf_num = 0
          container_annotations = []
          pod_annotations = []
          privileged_without_host_devices = false
          runtime_engine = ""
          runtime_path = ""
          runtime_root = ""
          runtime_type = "io.containerd.runc.v2"

          [plugins."io.containerd.grpc.v1.cri".containerd.runtimes.runc.options]
            BinaryName = ""
            CriuImagePath = ""
            CriuPath = ""
            CriuWorkPath = ""
            IoGid = 0
            IoUid = 0
            NoNewKeyring = false
            NoPivotRoot = false
            Root = ""
            ShimCgroup = ""
            SystemdCgroup = false

      [plugins."io.containerd.grpc.v1.cri".containerd.untrusted_workload_runtime]
        base_runtime_spec = ""
        cni_conf_dir = ""
        cni_max_conf_num = 0
        container_annotations = []
        pod_annotations = []
        privileged_without_host_devices = false
        runtime_engine = ""
        runtime_path = ""
        runtime_root = ""
        runtime_type = ""

        [plugins."io.containerd.grpc.v1.cri".containerd.untrusted_workload_runtime.options]

    [plugins."io.containerd.grpc.v1.cri".image_decryption]
      key_model = "node"

    [plugins."io.containerd.grpc.v1.cri".registry]
      config_path = "%s"

      [plugins."io.containerd.grpc.v1.cri".registry.auths]

      [plugins."io.containerd.grpc.v1.cri".registry.configs]

      [plugins."io.containerd.grpc.v1.cri".registry.headers]

      [plugins."io.containerd.grpc.v1.cri".registry.mirrors]

    [plugins."io.containerd.grpc.v1.cri".x509_key_pair_streaming]
      tls_cert_file = ""
      tls_key_file = ""

  [plugins."io.containerd.internal.v1.opt"]
    path = "/opt/containerd"

  [plugins."io.containerd.internal.v1.restart"]
    interval = "10s"

  [plugins."io.containerd.internal.v1.tracing"]
    sampling_ratio = 1.0
    service_name = "containerd"

  [plugins."io.containerd.metadata.v1.bolt"]
    content_sharing_policy = "shared"

  [plugins."io.containerd.monitor.v1.cgroups"]
    no_prometheus = false

  [plugins."io.containerd.runtime.v1.linux"]
    no_shim = false
    runtime = "runc"
    runtime_root = ""
    shim = "containerd-shim"
    shim_debug = false

  [plugins."io.containerd.runtime.v2.task"]
    platforms = ["linux/amd64"]
    sched_core = false

  [plugins."io.containerd.service.v1.diff-service"]
    default = ["walking"]

  [plugins."io.containerd.service.v1.tasks-service"]
    rdt_config_file = ""

  [plugins."io.containerd.snapshotter.v1.aufs"]
    root_path = ""

  [plugins."io.containerd.snapshotter.v1.btrfs"]
    root_path = ""

  [plugins."io.containerd.snapshotter.v1.devmapper"]
    async_remove = false
    base_image_size = ""
    discard_blocks = false
    fs_options = ""
    fs_type = ""
    pool_name = ""
    root_path = ""

  [plugins."io.containerd.snapshotter.v1.native"]
    root_path = ""

  [plugins."io.containerd.snapshotter.v1.overlayfs"]
    root_path = ""
    upperdir_label = false

  [plugins."io.containerd.snapshotter.v1.zfs"]
    root_path = ""

  [plugins."io.containerd.tracing.processor.v1.otlp"]
    endpoint = ""
    insecure = false
    protocol = ""

[proxy_plugins]

[stream_processors]

  [stream_processors."io.containerd.ocicrypt.decoder.v1.tar"]
    accepts = ["application/vnd.oci.image.layer.v1.tar+encrypted"]
    args = ["--decryption-keys-path", "/etc/containerd/ocicrypt/keys"]
    env = ["OCICRYPT_KEYPROVIDER_CONFIG=/etc/containerd/ocicrypt/ocicrypt_keyprovider.conf"]
    path = "ctd-decoder"
    returns = "application/vnd.oci.image.layer.v1.tar"

  [stream_processors."io.containerd.ocicrypt.decoder.v1.tar.gzip"]
    accepts = ["application/vnd.oci.image.layer.v1.tar+gzip+encrypted"]
    args = ["--decryption-keys-path", "/etc/containerd/ocicrypt/keys"]
    env = ["OCICRYPT_KEYPROVIDER_CONFIG=/etc/containerd/ocicrypt/ocicrypt_keyprovider.conf"]
    path = "ctd-decoder"
    returns = "application/vnd.oci.image.layer.v1.tar+gzip"

[timeouts]
  "io.containerd.timeout.bolt.open" = "0s"
  "io.containerd.timeout.shim.cleanup" = "5s"
  "io.containerd.timeout.shim.load" = "5s"
  "io.containerd.timeout.shim.shutdown" = "3s"
  "io.containerd.timeout.task.state" = "2s"

[ttrpc]
  address = ""
  gid = 0
  uid = 0
)";

// This value serves twice: as the registry config_path in the text and as the directory entries
// getContainerdConfig creates. Containerd therefore looks for per-registry host settings in a
// directory that the same entries make, and changing it here moves both.
constexpr const char* kCertsDir = "/etc/containerd/certs.d";

// Puts a tab before every line after the first.
std::string IndentAfterFirstLine(const std::string& text) {
  // reserve is only a capacity hint; a longer text still works and simply reallocates.
  std::string out;
  out.reserve(text.size() + 512);
  // Copies byte by byte and adds a tab after each line feed that has text after it. Example:
  // "a\n\nb\n" becomes "a\n\t\n\tb\n"; the blank line gets a tab too, and the final line feed gets
  // none.
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    // The i + 1 check keeps a tab off the very end, so a text ending in a line feed still ends in
    // one.
    if (text[i] == '\n' && i + 1 < text.size()) out.push_back('\t');
  }
  return out;
}

}  // namespace

// The template is formatted first and indented afterwards, so the substituted values sit on their
// lines like the rest and would only be indented further if they held line feeds.
std::string ContainerdConfigText() {
  // The sandbox (pause) image comes from the default registry, the same registry that
  // getContainerdConfig gives a directory under certs.d.
  const std::string sandbox = std::string(settings::kDefaultRegistry) + "/pause";
  // The template holds no percent sign besides its three verbs, so the arguments follow their
  // order in the text: sandbox_image, systemd_cgroup, config_path. Passing false keeps
  // systemd_cgroup off, matching the template's literal SystemdCgroup = false for runc.
  return IndentAfterFirstLine(util::Sprintf(kContainerdConfig, sandbox, false, kCertsDir));
}

// Entries are listed parent before child: /etc/containerd/, then certs.d/, then the registry's
// directory inside it, then the configuration file. The directories use mode text 0644, which
// Entry parses to Perm 420. Only the etcd data directory is 0600 (Perm 384), with empty content
// and owned by etcd:etcd instead of root.
std::vector<v1::File> getContainerdConfig() {
  // The trailing slash lets the registry name be appended directly, and it matches the other
  // directory paths here, which also end in a slash.
  const std::string certsDir = std::string(kCertsDir) + "/";
  return {
      detail::Entry("/etc/containerd/", v1::FileTypeDirectory, "0644"),
      detail::Entry(certsDir, v1::FileTypeDirectory, "0644"),
      detail::Entry(certsDir + settings::kDefaultRegistry, v1::FileTypeDirectory, "0644"),
      detail::Entry(ContainerdConfigPath, v1::FileTypeFile, "0644", ContainerdConfigText()),
      detail::Entry("/var/lib/etcd/", v1::FileTypeDirectory, "0600", "", "etcd", "etcd"),
  };
}

}  // namespace ncigenerator
