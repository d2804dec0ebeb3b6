#!/bin/bash
# Runs inside a lab node's namespaces: checks that every per-node path of the node
# (mounts.list) is the node's own (same device and inode as its directory on this
# machine) and that every stand-in target (standins.list) is the stand-in and no
# symbolic link. Prints what is not in place and exits with 1; exits with 0 when all is.
# node-init.sh runs it before the node's sshd starts, and tests run it again before
# they run anything destructive in the node (Node::CheckOwnPaths).
set -uo pipefail
nd=$1
fail=0
while IFS=$'\t' read -r src target kind; do
  if [ "$(stat -L -c %d:%i "$target" 2>/dev/null)" != "$(stat -L -c %d:%i "$src" 2>/dev/null)" ]; then
    echo "lab: $target не является собственным путём узла ($src)" >&2; fail=1
  fi
done <"$nd/mounts.list"
while IFS=$'\t' read -r target src; do
  if [ -L "$target" ] || ! cmp -s "$target" "$src"; then
    echo "lab: $target не подменён стенд-ином $src" >&2; fail=1
  fi
done <"$nd/standins.list"
[ "$(hostname)" = "$(cat "$nd/hostname")" ] || { echo "lab: имя узла не установлено" >&2; fail=1; }
exit "$fail"
