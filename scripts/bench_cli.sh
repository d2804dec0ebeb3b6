#!/usr/bin/env bash
# Times ordctl start-up: --help, version and a failing option parse, beside
# `kubectl version --client`, and prints the mean of each and its ratio to kubectl.
# Usage: scripts/bench_cli.sh [path/to/ordctl]   (default: build/ordctl)
set -euo pipefail
ORDCTL=${1:-build/ordctl}
RUNS=${RUNS:-200}
[ -x "$ORDCTL" ] || { echo "bench: $ORDCTL is not an executable (build it first)" >&2; exit 2; }

# Mean wall time of one run in microseconds (loop with date +%s%N; the loop's own
# cost is measured with `true` and subtracted).
mean_us() {
  local i start end
  start=$(date +%s%N)
  for ((i = 0; i < RUNS; i++)); do "$@" >/dev/null 2>&1 || true; done
  end=$(date +%s%N)
  echo $(( (end - start) / RUNS / 1000 ))
}

base=$(mean_us /bin/true)
measure() { local t; t=$(mean_us "$@"); t=$(( t - base )); (( t < 1 )) && t=1; echo "$t"; }

declare -A T
T[help]=$(measure "$ORDCTL" --help)
T[version]=$(measure "$ORDCTL" version)
T[badflag]=$(measure "$ORDCTL" install cluster --no-such-option)
if command -v kubectl >/dev/null 2>&1; then
  T[kubectl]=$(measure kubectl version --client)
fi

printf '%-40s %10s %12s\n' "command" "mean (us)" "vs kubectl"
row() {
  local name=$1 t=$2 ratio="-"
  if [[ -n ${T[kubectl]-} ]]; then ratio=$(awk -v a="$t" -v b="${T[kubectl]}" 'BEGIN { printf "%.3f", a / b }'); fi
  printf '%-40s %10s %12s\n' "$name" "$t" "$ratio"
}
row "ordctl --help" "${T[help]}"
row "ordctl version" "${T[version]}"
row "ordctl install cluster --no-such-option" "${T[badflag]}"
if [[ -n ${T[kubectl]-} ]]; then
  row "kubectl version --client" "${T[kubectl]}"
else
  echo "kubectl not found: no ratio"
fi
echo "(runs: $RUNS each; process spawn cost of /bin/true, ${base} us, subtracted)"

if command -v hyperfine >/dev/null 2>&1 && [[ ${HYPERFINE:-0} == 1 ]]; then
  hyperfine -N --warmup 20 -r "$RUNS" "$ORDCTL --help" "$ORDCTL version" \
    "$ORDCTL install cluster --no-such-option" ${T[kubectl]:+"kubectl version --client"} -i
fi
