#!/bin/bash
# Builds an offline archive for the lab (the mirror tests and scripts/demo.sh): the tree
# `mirror install` checks, download_images.sh, and scripts that stand in for the real
# ones. Each records its call in the node's /var/lib/ordlab/calls.log the way the lab's
# stand-ins do (user, sudo user, script, arguments in %q form), refuses arguments the
# real script would not take (status 2), and leaves what a later step or a later run
# finds:
#   download_images.sh --version V   images/registry/.../repositories/ordan/V/version
#   check_runtime.sh                 prints /var/lib/ordlab/standin/check_runtime.out
#                                    when the test left one, else "podman 4.9.3: ok"
#   gen_certs.sh --fqdn NAME         certs/NAME.crt and certs/NAME.key
#   run_repos.sh --port P --container NAME
#                                    the containers NAME and "ord_ssl.sh" as the lab's
#                                    docker stand-in knows them (/var/lib/ordlab/docker/
#                                    containers/), so a second install finds them running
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
set -eu
line="$(id -un)"$'\t'"${SUDO_USER:--}"$'\t'"${0##*/}"
for a in "$@"; do line+=$'\t'"$(printf '%q' "$a")"; done
printf '%s\n' "$line" >> /var/lib/ordlab/calls.log
cd "$(dirname "$0")"
usage() { echo "usage: ${0##*/} $1" >&2; exit 2; }
SCRIPT
  chmod 0755 "$t/$s"
done
cat >>"$t/check_runtime.sh" <<'SCRIPT'
[ $# -eq 0 ] || usage ""
if [ -f /var/lib/ordlab/standin/check_runtime.out ]; then cat /var/lib/ordlab/standin/check_runtime.out
else echo "podman 4.9.3: ok"; fi
SCRIPT
cat >>"$t/download_images.sh" <<'SCRIPT'
[ $# -eq 2 ] && [ "$1" = --version ] || usage "--version VERSION"
mkdir -p "images/registry/docker/registry/v2/repositories/ordan/$2"
echo "$2" > "images/registry/docker/registry/v2/repositories/ordan/$2/version"
SCRIPT
cat >>"$t/gen_certs.sh" <<'SCRIPT'
[ $# -eq 2 ] && [ "$1" = --fqdn ] && [ -n "$2" ] || usage "--fqdn NAME"
printf 'lab certificate for %s\n' "$2" > "certs/$2.crt"
printf 'lab key for %s\n' "$2" > "certs/$2.key"
SCRIPT
cat >>"$t/run_repos.sh" <<'SCRIPT'
[ $# -eq 4 ] && [ "$1" = --port ] && [ "$3" = --container ] && [ -n "$4" ] || usage "--port PORT --container NAME"
[[ $2 =~ ^[0-9]+$ ]] || usage "--port PORT --container NAME"
mkdir -p /var/lib/ordlab/docker/containers
printf 'port %s\n' "$2" > "/var/lib/ordlab/docker/containers/$4"
printf 'port %s\n' "$2" > /var/lib/ordlab/docker/containers/ord_ssl.sh
SCRIPT
for p in "$@"; do rm -rf "${t:?}/$p"; done
tar -czf "$out" -C "$t" .
