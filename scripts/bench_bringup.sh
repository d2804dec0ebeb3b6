#!/usr/bin/env bash
# Bring-up on the lab's emulated cluster, in one run of one lab of twenty nodes: one
# master, three masters with two workers, three masters with seventeen workers. Prints
# the wall time of each phase (prepare, init, join, init Job, services), the ratio of
# each bring-up to the single-node one, the driver's own CPU time per node in the
# bring-up steps (getrusage) with its ratio, the whole machine's CPU time per phase with
# the share of the cores it kept busy (/proc/stat), and the driver's peak memory (ru_maxrss).
# Goals: 3+2 at most 1.3x the single-node wall time; twenty nodes at most 1.2x the
# single-node CPU time per node. Run as root (the lab needs namespaces).
# Usage: scripts/bench_bringup.sh [RUNS=1 [M+W...]]   (each layout RUNS times, the median
# kept; other layouts than the three, for profiling: the first one is the reference)
#
# With --install first: whole runs of the built ordctl instead (`install cluster` on one
# master, then on three masters with two workers, one lab of six nodes, RUNS times each):
# wall time and its ratio to the single-node run, the program's own CPU time and peak
# memory (getrusage of the process), the phases (from the console lines' arrival with
# --debug), the prescribed pauses between the agent's status polls (20 s after each poll
# that is not the last, from the nodes' records), and the share of the wall time spent
# waiting (those pauses, the init Job, the services becoming ready). Goals: the
# program's CPU time under 1 s for 3+2; 3+2 at most 1.3x the single-node wall time.
# Usage: scripts/bench_bringup.sh --install [RUNS=1]
#
# --install --nodes N: one whole install on a lab of N nodes (three masters, N-3 workers;
# N up to 100 and beyond): the table of the steps, the share of the steps run node after
# node (agent install and checks), and the line
#   result: nodes=N wall_s=… cpu_s=… cpu_per_node_s=… peak_rss_kib=… max_threads=… max_fds=… failed=0
# (the program's CPU time and peak memory from getrusage; the most threads and open
# descriptors from /proc/PID/status and /proc/PID/fd, sampled every 20 ms).
# --install --rtt MS: every node's SSH server behind a delaying relay; 1+0 and 3+2 at no
# delay, then at MS round trip: the extra wall time divided by the round trip (round trips
# on the critical path) per step, and the SSH connections each step opened per node.
# Usage: scripts/bench_bringup.sh --install [RUNS=1] [--nodes N | --rtt MS] [timeline]
set -euo pipefail
cd "$(dirname "$0")/.."
TARGET=bench_bringup
if [ "${1:-}" = --install ]; then TARGET=bench_install; shift; fi
RUNS=1
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then RUNS=$1; shift; fi
[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [RUNS] (a positive integer)" >&2; exit 2; }
BUILD=${BUILD_DIR:-build-bench}
[ "$(id -u)" -eq 0 ] || { echo "bench_bringup: нужен root" >&2; exit 1; }
LAUNCH=()
command -v ccache >/dev/null && LAUNCH=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCH[@]}" >/dev/null
cmake --build "$BUILD" --target "$TARGET" -j2 >/dev/null
exec "$BUILD/$TARGET" "$RUNS" "$@"
