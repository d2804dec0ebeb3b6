#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang (build-fuzz) and runs each for
# SECONDS (default 60), one line per target. Exits non-zero on any crash, leak,
# sanitizer report or time-out; the input that caused it is kept in tests/fuzz/crashes/.
#   fuzz.sh [SECONDS]     build, then run every target
#   fuzz.sh --build-only  build only (scripts/test.sh builds beside the other tests)
# BUILD_DIR names another build directory of the checkout (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build-fuzz}

seconds=60 build_only=0
case "${1:-}" in
  --build-only) build_only=1 ;;
  "") ;;
  *[!0-9]* ) echo "usage: fuzz.sh [SECONDS | --build-only]" >&2; exit 2 ;;
  *) seconds=$1 ;;
esac

launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Only the targets and the project libraries they link are built (no tests, no program).
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DORDCTL_FUZZ=ON -DORDCTL_TESTS=OFF "${launcher[@]}" >/dev/null
[ "$build_only" -eq 0 ] || exec cmake --build "$build" -j"$(nproc)" --target fuzz_targets
cmake --build "$build" -j"$(nproc)" --target fuzz_targets

# Dictionaries: the target's own (dict/<target>.dict) after the token set of its format.
declare -A format=(
  [fuzz_cluster_file]=yaml [fuzz_kubeconfig]=yaml
  [fuzz_node_facts]=json [fuzz_status_error]=json [fuzz_watch_stream]=json [fuzz_versions_list]=json
  [fuzz_security_reports]=json
)
targets=(
  fuzz_cluster_file fuzz_node_facts fuzz_kubeconfig fuzz_watch_stream fuzz_status_error
  fuzz_yamldiff fuzz_validators fuzz_duration fuzz_known_hosts fuzz_versions_list
  fuzz_security_reports
)

work="$root/$build/run"
mkdir -p "$work"

# run_target T: one run of target T; its line goes to $work/T.line, its report (on a
# failure) to $work/T.report, and the status is the run's.
run_target() {
  local t=$1
  local bin="$build/tests/fuzz/$t"
  # New inputs go to the build directory's corpus; the committed seeds are only read.
  local corpus="$work/corpus/$t" artifacts="$work/artifacts/$t" log="$work/$t.log"
  mkdir -p "$corpus" "$root/tests/fuzz/corpus/$t"
  rm -rf "$artifacts" && mkdir -p "$artifacts"
  local dict="$work/$t.dict"
  : >"$dict"
  [ -z "${format[$t]:-}" ] || cat "tests/fuzz/dict/${format[$t]}.dict" >>"$dict"
  [ ! -f "tests/fuzz/dict/$t.dict" ] || cat "tests/fuzz/dict/$t.dict" >>"$dict"
  local dict_opt=()
  [ ! -s "$dict" ] || dict_opt=(-dict="$dict")
  local rc=0
  (cd "$work" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$root/$bin" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "${dict_opt[@]}" "$corpus" "$root/tests/fuzz/corpus/$t") >"$log" 2>&1 || rc=$?
  local execs cov
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n1 || true)
  # A sanitizer report that did not stop the run still fails it.
  if [ "$rc" -eq 0 ] && grep -qE '^(==[0-9]+==ERROR|SUMMARY: )|runtime error:' "$log"; then rc=1; fi
  : >"$work/$t.report"
  if [ "$rc" -eq 0 ]; then
    printf '%-22s ok      %10s executions  %s\n' "$t" "${execs:-?}" "$cov" >"$work/$t.line"
    return 0
  fi
  mkdir -p tests/fuzz/crashes
  local kept=() f dest
  for f in "$artifacts"/*; do
    [ -e "$f" ] || continue
    dest="tests/fuzz/crashes/$t-$(basename "$f")"
    mv "$f" "$dest"
    kept+=("$dest")
  done
  printf '%-22s FAILED  %10s executions  %s  input: %s  log: %s\n' "$t" "${execs:-?}" "$cov" \
    "${kept[*]:-none}" "${log#"$root"/}" >"$work/$t.line"
  grep -E -A30 '^==[0-9]+==ERROR|runtime error:|^ALARM|deadly signal' "$log" | head -n 60 >"$work/$t.report" || true
  return 1
}

# The targets run as many at a time as there are cores (each is one process on one
# core); the lines come in the list's order.
status=0
parallel=$(nproc)
for ((i = 0; i < ${#targets[@]}; i += parallel)); do
  pids=()
  for t in "${targets[@]:i:parallel}"; do
    run_target "$t" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || status=1; done
  for t in "${targets[@]:i:parallel}"; do
    cat "$work/$t.line"
    cat "$work/$t.report" >&2
  done
done
exit "$status"
