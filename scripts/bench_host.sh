#!/usr/bin/env bash
# Compares RemoteLinuxHost with OpenSSH on one lab node (run as root):
#   - cost of one ExecuteShellCommand("true") beside `ssh host true` (median of RUNS);
#   - CopyFileToHost / CopyFileFromHost / ReadFile of a SIZE_MIB file beside sftp and scp
#     (median of COPIES runs), with the peak memory of our copies. Dirty pages are
#     flushed (sync) before every copy, so no copy pays for the writeback of the one
#     before it, and the tools take turns at going first;
#   - the upload of `mirror install` (mirror::UploadDistr) of the same file as an archive,
#     beside sftp put of it (median of COPIES runs, alternating), with its peak memory.
# Usage: scripts/bench_host.sh [RUNS=15] [COPIES=3] [SIZE_MIB=1024] [all|mirror]
#   (mirror: only the mirror upload beside sftp put)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-15}
COPIES=${2:-3}
SIZE_MIB=${3:-1024}
ONLY=${4:-all}
[[ "$ONLY" == all || "$ONLY" == mirror ]] || { echo "usage: $0 [RUNS] [COPIES] [SIZE_MIB] [all|mirror]" >&2; exit 2; }
for v in "$RUNS" "$COPIES" "$SIZE_MIB"; do
  [[ "$v" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [RUNS] [COPIES] [SIZE_MIB] (positive integers)" >&2; exit 2; }
done
BUILD=${BUILD_DIR:-build-bench}
PY=/usr/bin/python3

[ "$(id -u)" -eq 0 ] || { echo "bench_host: нужен root" >&2; exit 1; }
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target bench_host -j2 >/dev/null
BENCH=$BUILD/bench_host

out=$(bash tests/lab/lab.sh up -n 1 -h bench)
ID=$(awk '/^instance/ {print $2}' <<<"$out")
DIR=$(awk '/^instance/ {print $3}' <<<"$out")
ADDR=$(awk '/^node/ {print $3}' <<<"$out")
WORK=$(mktemp -d /var/tmp/bench_host.XXXXXX)
# The mirror upload writes the archive to the same path on the node: under /tmp, which
# the node has of its own, so the node's copy never lands on this machine's file.
DIST=$(mktemp -d /tmp/bench_mirror.XXXXXX)
cleanup() { bash tests/lab/lab.sh down "$ID" || true; rm -rf "$WORK" "$DIST"; }
trap cleanup EXIT

KEY=$DIR/client/id_ed25519
KNOWN=$WORK/known_hosts
SSHOPTS=(-i "$KEY" -o UserKnownHostsFile="$KNOWN" -o StrictHostKeyChecking=accept-new -o BatchMode=yes -o LogLevel=ERROR)
NODE_ROOT=$DIR/node1/fs/root

median() { "$PY" -c 'import sys,statistics; v=[float(x) for x in sys.stdin.read().split()]; print("%.4f" % statistics.median(v))'; }
now() { date +%s.%N; }
elapsed() { "$PY" -c "print('%.4f' % ($2 - $1))"; }

# Both clients learn the host key first, so no run records anything.
ssh -n "${SSHOPTS[@]}" root@"$ADDR" true
"$BENCH" exec "$ADDR" root "$KEY" "$KNOWN" >/dev/null

if [ "$ONLY" = all ]; then
echo "== command cost: ExecuteShellCommand(\"true\") vs ssh host true, $RUNS runs each"
ours=(); theirs=()
for ((i = 0; i < RUNS; i++)); do
  ours+=("$("$BENCH" exec "$ADDR" root "$KEY" "$KNOWN")")
  t0=$(now); ssh -n "${SSHOPTS[@]}" root@"$ADDR" true; t1=$(now)
  theirs+=("$(elapsed "$t0" "$t1")")
done
m_ours=$(printf '%s\n' "${ours[@]}" | median)
m_theirs=$(printf '%s\n' "${theirs[@]}" | median)
# Our figure is the operation inside a running process; add the process start for a like-for-like view.
proc=(); for ((i = 0; i < RUNS; i++)); do t0=$(now); "$BENCH" exec "$ADDR" root "$KEY" "$KNOWN" >/dev/null; t1=$(now); proc+=("$(elapsed "$t0" "$t1")"); done
m_proc=$(printf '%s\n' "${proc[@]}" | median)
printf 'RemoteLinuxHost  %s s (operation)  %s s (whole process)\nOpenSSH ssh      %s s\nratio ours/ssh   %s (operation)  %s (process)\n' \
  "$m_ours" "$m_proc" "$m_theirs" "$("$PY" -c "print('%.2f' % ($m_ours/$m_theirs))")" "$("$PY" -c "print('%.2f' % ($m_proc/$m_theirs))")"

fi

SRC=$WORK/big
head -c "$((SIZE_MIB * 1024 * 1024))" /dev/urandom >"$SRC"
MIB=$SIZE_MIB
rate() { "$PY" -c "print('%.1f' % ($MIB / $1))"; }
declare -A T
if [ "$ONLY" = all ]; then
echo "== file copies: $SIZE_MIB MiB, median of $COPIES runs"
mem_put=0; mem_get=0; mem_read=0
# One timed copy each; every copy starts with the page cache flushed.
put_ours() { sync; T[put_ours]+=" $(/usr/bin/time -f '%M' -o "$WORK/mem" "$BENCH" put "$ADDR" root "$KEY" "$KNOWN" "$SRC" /root/big.ours)"; mem_put=$(cat "$WORK/mem"); }
put_sftp() { sync; t0=$(now); sftp -q "${SSHOPTS[@]}" -b - root@"$ADDR" <<<"put $SRC /root/big.sftp" >/dev/null; t1=$(now); T[put_sftp]+=" $(elapsed "$t0" "$t1")"; }
put_scp() { sync; t0=$(now); scp -q "${SSHOPTS[@]}" "$SRC" root@"$ADDR":/root/big.scp; t1=$(now); T[put_scp]+=" $(elapsed "$t0" "$t1")"; }
get_ours() {
  rm -f "$WORK/back"; sync
  T[get_ours]+=" $(/usr/bin/time -f '%M' -o "$WORK/mem" "$BENCH" get "$ADDR" root "$KEY" "$KNOWN" /root/big.ours "$WORK/back")"
  mem_get=$(cat "$WORK/mem")
  cmp -s "$SRC" "$WORK/back" || { echo "bench_host: download differs" >&2; exit 1; }
}
get_sftp() { rm -f "$WORK/back"; sync; t0=$(now); sftp -q "${SSHOPTS[@]}" -b - root@"$ADDR" <<<"get /root/big.sftp $WORK/back" >/dev/null; t1=$(now); T[get_sftp]+=" $(elapsed "$t0" "$t1")"; }
get_scp() { rm -f "$WORK/back"; sync; t0=$(now); scp -q "${SSHOPTS[@]}" root@"$ADDR":/root/big.scp "$WORK/back"; t1=$(now); T[get_scp]+=" $(elapsed "$t0" "$t1")"; }
read_ours() {
  rm -f "$WORK/back"; sync
  T[read_ours]+=" $(/usr/bin/time -f '%M' -o "$WORK/mem" "$BENCH" read "$ADDR" root "$KEY" "$KNOWN" /root/big.ours | awk '{print $1}')"
  mem_read=$(cat "$WORK/mem")
}
for ((i = 0; i < COPIES; i++)); do
  rm -f "$NODE_ROOT/big"*
  if ((i % 2 == 0)); then puts=(put_ours put_sftp put_scp); gets=(get_ours read_ours get_sftp get_scp)
  else puts=(put_sftp put_scp put_ours); gets=(get_sftp get_scp get_ours read_ours); fi
  for f in "${puts[@]}"; do "$f"; done
  cmp -s "$SRC" "$NODE_ROOT/big.ours" || { echo "bench_host: upload differs" >&2; exit 1; }
  for f in "${gets[@]}"; do "$f"; done
  rm -f "$WORK/back"
done
printf '%-28s %9s %10s %8s\n' operation "median s" "MiB/s" "vs sftp"
for k in put_ours put_sftp put_scp get_ours get_sftp get_scp read_ours; do
  m=$(median <<<"${T[$k]}")
  ref=$(median <<<"${T[${k%_*}_sftp]:-${T[get_sftp]}}")
  printf '%-28s %9s %10s %7sx\n' "$k" "$m" "$(rate "$m")" "$("$PY" -c "print('%.2f' % ($ref / $m))")"
done
echo "runs (s): $(for k in put_ours put_sftp get_ours get_sftp read_ours; do printf '%s:%s ' "$k" "${T[$k]# }"; done)"
printf 'peak RSS (KiB): CopyFileToHost %s, CopyFileFromHost %s, ReadFile %s (holds the content)\n' "$mem_put" "$mem_get" "$mem_read"
fi

echo "== mirror install upload: $SIZE_MIB MiB archive, median of $COPIES runs (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
bash tests/lab/lab.sh exec "$ID" node1 /bin/bash "$DIR/node1/node-check.sh" "$DIR/node1" ||
  { echo "bench_host: the node's /tmp is not its own" >&2; exit 1; }
ARCHIVE=$DIST/ordan-offline-downloader.tgz
ln "$SRC" "$ARCHIVE" 2>/dev/null || cp "$SRC" "$ARCHIVE"
NODE_ARCHIVE=$DIR/node1/fs/tmp/${DIST#/tmp/}/ordan-offline-downloader.tgz
mem_mirror=0
mirror_ours() {
  rm -f "$NODE_ARCHIVE"; sync
  T[mirror_ours]+=" $(/usr/bin/time -f '%M' -o "$WORK/mem" "$BENCH" mirror-put "$ADDR" root "$KEY" "$KNOWN" "$DIST")"
  mem_mirror=$(cat "$WORK/mem")
  cmp -s "$SRC" "$NODE_ARCHIVE" || { echo "bench_host: mirror upload differs" >&2; exit 1; }
}
mirror_sftp() {
  rm -f "$NODE_ROOT/big.msftp"; sync
  t0=$(now); sftp -q "${SSHOPTS[@]}" -b - root@"$ADDR" <<<"put $ARCHIVE /root/big.msftp" >/dev/null; t1=$(now)
  T[mirror_sftp]+=" $(elapsed "$t0" "$t1")"
}
for ((i = 0; i < COPIES; i++)); do
  if ((i % 2 == 0)); then mirror_ours; mirror_sftp; else mirror_sftp; mirror_ours; fi
done
rm -f "$NODE_ARCHIVE" "$NODE_ROOT/big.msftp"
m_ours=$(median <<<"${T[mirror_ours]}"); m_sftp=$(median <<<"${T[mirror_sftp]}")
printf '%-28s %9s %10s %8s\n' operation "median s" "MiB/s" "vs sftp"
printf '%-28s %9s %10s %7sx\n' mirror_upload "$m_ours" "$(rate "$m_ours")" "$("$PY" -c "print('%.2f' % ($m_sftp / $m_ours))")"
printf '%-28s %9s %10s %7sx\n' sftp_put "$m_sftp" "$(rate "$m_sftp")" 1.00
echo "runs (s): mirror_upload:${T[mirror_ours]# } sftp_put:${T[mirror_sftp]# }"
printf 'peak RSS (KiB): mirror upload %s\n' "$mem_mirror"
