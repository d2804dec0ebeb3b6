#!/bin/bash
# Runs inside a lab node's fresh network, mount and UTS namespaces (see lab.sh):
# mounts the node's own directories and stand-ins, checks that every one of them
# is in place, and only then starts the node's sshd.
set -euo pipefail
nd=$1

hostname "$(cat "$nd/hostname")"
mount --make-rprivate /

while IFS=$'\t' read -r src target kind; do
  [ "$kind" = dir ] && mkdir -p "$target"
  mount --bind "$src" "$target"
done <"$nd/mounts.list"

# The machine's real curl and wget, read-only, for the stand-in that hands a download
# on to them (standins/node-program): bound before the overlays hide them.
mkdir -p /var/lib/ordlab/real
for prog in curl wget; do
  [ -x "/usr/bin/$prog" ] || continue
  : >"/var/lib/ordlab/real/$prog"
  mount --bind "/usr/bin/$prog" "/var/lib/ordlab/real/$prog"
  mount -o remount,bind,ro "/var/lib/ordlab/real/$prog"
done

# Upper layers live in a tmpfs of the node: works whatever file system holds the
# lab's state, and vanishes with the node.
mkdir -p "$nd/ov"
mount -t tmpfs -o mode=0755 ordlab-ov "$nd/ov"
while IFS=$'\t' read -r dir key; do
  mkdir -p "$nd/ov/$key/up" "$nd/ov/$key/work"
  cp -a "$nd/standins/$key/." "$nd/ov/$key/up/"
  mount -t overlay ordlab -o "lowerdir=$dir,upperdir=$nd/ov/$key/up,workdir=$nd/ov/$key/work" "$dir"
done <"$nd/overlays.list"

# Nothing destructive may reach the machine: every path must be the node's own.
bash "$nd/node-check.sh" "$nd" || exit 1

mkdir -p /run/sshd
exec /usr/sbin/sshd -f "$nd/ssh/sshd_config" -E "$nd/ssh/sshd.log"
