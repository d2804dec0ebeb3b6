#!/bin/bash
# Builds an offline archive for the mirror tests: the tree `mirror install` checks,
# download_images.sh, and scripts that record each call in the node's
# /var/lib/ordlab/calls.log the way the lab's stand-ins do (user, sudo user, script,
# arguments in %q form). check_runtime.sh prints /var/lib/ordlab/standin/check_runtime.out
# when the test left one, else "podman 4.9.3: ok".
#   mirror_archive.sh OUT.tgz [PATH_TO_LEAVE_OUT...]
set -euo pipefail
out=${1:?usage: mirror_archive.sh OUT.tgz [PATH...]}; shift
work=$(mktemp -d /tmp/mirror-archive.XXXXXX)
trap 'rm -rf "$work"' EXIT
t=$work/tree
mkdir -p "$t/certs" "$t/images/exports" "$t/images/runtime" \
  "$t/images/registry/docker/registry/v2/repositories" "$t/images/registry/docker/registry/v2/blobs/sha256"
echo "lab key" >"$t/certs/ordan.gpg"
for f in images/exports/ord_offline_installer.tar images/exports/ord_ssl.tar images/runtime/podman-linux-amd64.tar.gz; do
  printf 'lab image %s\n' "$f" >"$t/$f"
done
for s in check_runtime.sh gen_certs.sh run_repos.sh download_images.sh; do
  cat >"$t/$s" <<'SCRIPT'
#!/bin/bash
line="$(id -un)"$'\t'"${SUDO_USER:--}"$'\t'"${0##*/}"
for a in "$@"; do line+=$'\t'"$(printf '%q' "$a")"; done
printf '%s\n' "$line" >> /var/lib/ordlab/calls.log
SCRIPT
  chmod 0755 "$t/$s"
done
cat >>"$t/check_runtime.sh" <<'SCRIPT'
if [ -f /var/lib/ordlab/standin/check_runtime.out ]; then cat /var/lib/ordlab/standin/check_runtime.out
else echo "podman 4.9.3: ok"; fi
SCRIPT
for p in "$@"; do rm -rf "${t:?}/$p"; done
tar -czf "$out" -C "$t" .
