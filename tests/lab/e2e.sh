#!/bin/bash
# What a whole run of the installer reaches besides the lab's nodes, shared by the
# end-to-end tests (tests/lab/e2e.h) and scripts/demo.sh. Run as root.
#
#   e2e.sh registry DIR VERSION...    files of a registry below DIR: "versions.json"
#                                     listing the VERSIONs ("" is a version too: the
#                                     release version of a build that is no release)
#                                     and the node agent packages at the addresses
#                                     the installer and the nodes download them from,
#                                     and "packages.sha256" ("DIGEST  NAME" of each
#                                     package)
#   e2e.sh packages ID DIR            tells every node of lab instance ID which
#                                     packages the registry below DIR serves (its
#                                     packages.sha256 as the node's
#                                     /var/lib/ordlab/ordd-packages.sha256): the
#                                     nodes' apt-get and yum install only those
#   e2e.sh home DIR KEY               an administrator's home: DIR/.ssh/id_ed25519 (a
#                                     copy of the private KEY, 0600) and an empty
#                                     DIR/.ssh/known_hosts the run records the nodes in
#   e2e.sh nodes ID JOB_S READY_S     options of the API server that kubeadm init starts
#                                     on every node of lab instance ID: the init Job
#                                     completes after JOB_S seconds, the services operator
#                                     makes each service ready READY_S seconds after its
#                                     dependencies
#
# Serve a registry directory with tests/lab/https_fixture.py --dir DIR --bind 10.213.7.1
# (this machine on the lab network): the program and the nodes' curl and wget reach it.
set -euo pipefail
umask 022
LAB_SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

die() { echo "e2e: $*" >&2; exit 1; }

# Agent versions the installer asks for: the release's own, and the one it installs
# when it has no release version ("latest").
AGENT_VERSIONS=(2.1.4)

cmd_registry() {
  local dir=${1:?usage: e2e.sh registry DIR VERSION...}; shift
  [ $# -ge 1 ] || die "usage: e2e.sh registry DIR VERSION..."
  mkdir -p "$dir"
  python3 -c 'import json, sys; print(json.dumps(sys.argv[1:]))' "$@" > "$dir/versions.json"
  local v deb rpm versions=("${AGENT_VERSIONS[@]}")
  for v in "$@"; do [ -n "$v" ] && versions+=("$v"); done
  deb="$dir/repository/ordan_deb_universal/pool/s/ordand"
  rpm="$dir/repository/ordan_rpm_universal"
  mkdir -p "$deb" "$rpm"
  for v in "${versions[@]}"; do
    printf 'ordand %s deb (lab)\n' "$v" > "$deb/ordand_${v}_amd64.deb"
    printf 'ordand %s rpm (lab)\n' "$v" > "$rpm/ordand-${v}-1.el7.x86_64.rpm"
  done
  local f
  for f in "$deb"/ordand_* "$rpm"/ordand-*; do
    printf '%s  %s\n' "$(sha256sum <"$f" | cut -d' ' -f1)" "${f##*/}"
  done > "$dir/packages.sha256"
}

# Names of the nodes of lab instance $1.
instance_nodes() {
  local id=$1 kind name rest in=0
  while read -r kind name rest; do
    case "$kind" in
      instance) [ "$name" = "$id" ] && in=1 || in=0 ;;
      node) [ "$in" = 1 ] && echo "$name" ;;
    esac
  done < <(bash "$LAB_SRC/lab.sh" list)
}

cmd_packages() {
  local id=${1:?usage: e2e.sh packages ID DIR} dir=${2:?usage: e2e.sh packages ID DIR} names name
  [ -s "$dir/packages.sha256" ] || die "нет $dir/packages.sha256"
  mapfile -t names < <(instance_nodes "$id")
  [ "${#names[@]}" -gt 0 ] || die "нет экземпляра лаборатории $id"
  for name in "${names[@]}"; do
    bash "$LAB_SRC/lab.sh" exec "$id" "$name" /bin/sh -c 'cat > /var/lib/ordlab/ordd-packages.sha256' \
      <"$dir/packages.sha256"
  done
}

cmd_home() {
  local dir=${1:?usage: e2e.sh home DIR KEY} key=${2:?usage: e2e.sh home DIR KEY}
  [ -f "$key" ] || die "нет ключа $key"
  install -d -m 0700 "$dir" "$dir/.ssh"
  install -m 0600 "$key" "$dir/.ssh/id_ed25519"
  : > "$dir/.ssh/known_hosts"
  chmod 0600 "$dir/.ssh/known_hosts"
}

cmd_nodes() {
  local id=${1:?usage: e2e.sh nodes ID JOB_S READY_S} job=${2:?} ready=${3:?}
  local num='^[0-9]+([.][0-9]+)?$'
  [[ $job =~ $num && $ready =~ $num ]] || die "JOB_S и READY_S должны быть числами"
  local names name
  mapfile -t names < <(instance_nodes "$id")
  [ "${#names[@]}" -gt 0 ] || die "нет экземпляра лаборатории $id"
  for name in "${names[@]}"; do
    bash "$LAB_SRC/lab.sh" exec "$id" "$name" /bin/sh -c \
      'mkdir -p /var/lib/ordlab/standin && printf "jobCompleteSeconds=%s\nserviceReadySeconds=%s\n" "$1" "$2" > /var/lib/ordlab/standin/fakeapi.options' \
      sh "$job" "$ready"
  done
}

case "${1:-}" in
  registry) shift; cmd_registry "$@" ;;
  packages) shift; cmd_packages "$@" ;;
  home) shift; cmd_home "$@" ;;
  nodes) shift; cmd_nodes "$@" ;;
  *) die "usage: e2e.sh registry DIR VERSION... | packages ID DIR | home DIR KEY | nodes ID JOB_S READY_S" ;;
esac
