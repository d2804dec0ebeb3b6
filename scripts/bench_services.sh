#!/usr/bin/env bash
# Deployment of the 33 base services against the in-memory API server
# (tests/lab/fakeapi), beside the real kubectl creating the same 33 objects from
# one file (`kubectl create -f`). Every run of either side gets a freshly started
# server. Prints the median wall time of each side (whole process; ours also the
# deployment alone), the ratio ours/kubectl and the peak memory of each.
# The server answers with the headers and the body in two writes; with Nagle's
# algorithm on, each answer then waits about 40 ms for the client's delayed ACK,
# which hides what the clients themselves cost. The server is therefore started
# with TCP_NODELAY on its connections (the same server for both sides); NAGLE=1
# keeps the server as the tests start it.
# Usage: [NAGLE=1] scripts/bench_services.sh [RUNS=10]
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-10}
BUILD=${BUILD_DIR:-build-bench}
PY=/usr/bin/python3
KUBECTL=${KUBECTL:-/usr/bin/kubectl}
FAKEAPI=tests/lab/fakeapi/fakeapi.py

[ -x "$KUBECTL" ] || { echo "bench_services: kubectl не найден: $KUBECTL" >&2; exit 2; }
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target bench_services -j2 >/dev/null
BENCH=$BUILD/bench_services

WORK=$(mktemp -d /tmp/bench_services.XXXXXX)
SERVER_PID=
stop_server() {
  if [ -n "$SERVER_PID" ]; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
    SERVER_PID=
  fi
}
cleanup() { stop_server; rm -rf "$WORK"; }
trap cleanup EXIT

# A fresh server (empty store) on a free port; the CA in $WORK/api is kept between starts.
start_server() {
  stop_server
  rm -f "$WORK/api/port"
  if [ "${NAGLE:-0}" = 1 ]; then
    "$PY" "$FAKEAPI" serve --dir "$WORK/api" --port 0 >"$WORK/server.log" 2>&1 &
  else
    "$PY" -c 'import runpy, sys
import socketserver
socketserver.StreamRequestHandler.disable_nagle_algorithm = True
sys.argv = sys.argv[1:]
runpy.run_path(sys.argv[0], run_name="__main__")' "$FAKEAPI" serve --dir "$WORK/api" --port 0 >"$WORK/server.log" 2>&1 &
  fi
  SERVER_PID=$!
  for _ in $(seq 1 300); do
    [ -s "$WORK/api/port" ] && return 0
    kill -0 "$SERVER_PID" 2>/dev/null || { cat "$WORK/server.log" >&2; exit 1; }
    sleep 0.05
  done
  echo "bench_services: сервер не запустился" >&2
  exit 1
}
KC=$WORK/api/admin.conf

count_objects() { "$KUBECTL" --kubeconfig "$KC" get ordanserviceconfigs -o name | wc -l; }
median() { "$PY" -c 'import sys,statistics; v=[float(x) for x in sys.stdin.read().split()]; print("%.4f" % statistics.median(v))'; }
now() { date +%s.%N; }
elapsed() { "$PY" -c "print('%.4f' % ($2 - $1))"; }

# The objects kubectl creates: what our deployment stored, without the fields the server fills in.
start_server
"$BENCH" "$KC" >/dev/null
"$KUBECTL" --kubeconfig "$KC" get ordanserviceconfigs -o json | "$PY" -c '
import json, sys
lst = json.load(sys.stdin)
for item in lst["items"]:
    for k in ("uid", "resourceVersion", "creationTimestamp", "generation"):
        item["metadata"].pop(k, None)
    item.pop("status", None)
    # One object after the other: kubectl reads the file as a stream of JSON objects.
    sys.stdout.write(json.dumps(item, ensure_ascii=False) + "\n")
' >"$WORK/objects.json"
n=$(wc -l <"$WORK/objects.json")
[ "$n" -eq 33 ] || { echo "bench_services: ожидалось 33 объекта, получено $n" >&2; exit 1; }

ours=(); ours_op=(); theirs=(); mem_ours=0; mem_theirs=0
run_ours() {
  start_server
  local t0 t1 op m
  t0=$(now)
  op=$(/usr/bin/time -f '%M' -o "$WORK/mem" "$BENCH" "$KC")
  t1=$(now)
  ours+=("$(elapsed "$t0" "$t1")"); ours_op+=("$op")
  m=$(cat "$WORK/mem"); (( m > mem_ours )) && mem_ours=$m
  [ "$(count_objects)" -eq 33 ] || { echo "bench_services: наш запуск создал не 33 объекта" >&2; exit 1; }
}
run_theirs() {
  start_server
  local t0 t1 m
  t0=$(now)
  /usr/bin/time -f '%M' -o "$WORK/mem" "$KUBECTL" --kubeconfig "$KC" create -f "$WORK/objects.json" >/dev/null
  t1=$(now)
  theirs+=("$(elapsed "$t0" "$t1")")
  m=$(cat "$WORK/mem"); (( m > mem_theirs )) && mem_theirs=$m
  [ "$(count_objects)" -eq 33 ] || { echo "bench_services: kubectl создал не 33 объектов" >&2; exit 1; }
}
# Which side goes first alternates from run to run.
for ((i = 0; i < RUNS; i++)); do
  if ((i % 2 == 0)); then run_ours; run_theirs; else run_theirs; run_ours; fi
done

m_ours=$(printf '%s\n' "${ours[@]}" | median)
m_op=$(printf '%s\n' "${ours_op[@]}" | median)
m_theirs=$(printf '%s\n' "${theirs[@]}" | median)
echo "== 33 base services, median of $RUNS runs, fresh server each run, TCP_NODELAY $([ "${NAGLE:-0}" = 1 ] && echo off || echo on) (load: $(cut -d' ' -f1-3 /proc/loadavg))"
printf 'ours (bench_services)   %s s whole process, %s s deployment; peak memory %s KiB\n' "$m_ours" "$m_op" "$mem_ours"
printf 'kubectl create -f       %s s whole process; peak memory %s KiB\n' "$m_theirs" "$mem_theirs"
printf 'ratio ours/kubectl      %s (whole process), %s (deployment alone); goal at most 0.5\n' \
  "$("$PY" -c "print('%.2f' % ($m_ours / $m_theirs))")" "$("$PY" -c "print('%.2f' % ($m_op / $m_theirs))")"
