#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: the normal build (unit and
# lab tests), then a sanitizer build running the unit tests, then a short run of
# every fuzz target (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

# A compiler cache shared by every checkout of this machine: paths are taken
# relative to the checkout, so a fresh clone elsewhere finds the same entries.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# Line tables only: enough for the file and line of every frame a failing test or
# the sanitizer prints, at two thirds of the compile time of full debug information.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  "${launcher[@]}" >/dev/null
cmake --build build -j"$jobs"

# The sanitizer build skips the lab tests. It is built while the tests of the normal
# build run (the lab tests mostly wait on their nodes), at the lowest priority, so it
# only takes the processor time they leave.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DORDCTL_SANITIZE=ON \
  -DORDCTL_LAB_TESTS=OFF "${launcher[@]}" >/dev/null
nice -n 19 cmake --build build-asan -j"$jobs" >build-asan/build.log 2>&1 &
asan_build=$!
# The fuzz targets (clang) are built the same way; their runs come last.
mkdir -p build-fuzz
nice -n 19 bash scripts/fuzz.sh --build-only >build-fuzz/build.log 2>&1 &
fuzz_build=$!
trap 'kill "$asan_build" "$fuzz_build" 2>/dev/null || true' EXIT
unit_status=0
(cd build && ctest --output-on-failure -j"$jobs" -LE lab) || unit_status=$?
# The lab tests spend most of their time in the pauses and polls the program
# prescribes, not on the processor: one more of them than there are cores keeps the
# machine busy. The longest ones carry a COST, so a fresh checkout starts them first.
lab_status=0
(cd build && ctest --output-on-failure -j"$((jobs + 1))" -L lab) || lab_status=$?
# wait_build PID LOG WHAT: a failed background build prints its log and ends the run.
wait_build() {
  local status=0
  wait "$1" || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$2"
    echo "test.sh: $3 failed" >&2
    exit "$status"
  fi
}
wait_build "$asan_build" build-asan/build.log "the sanitizer build"
wait_build "$fuzz_build" build-fuzz/build.log "the build of the fuzz targets"
[ "$unit_status" -eq 0 ] || exit "$unit_status"
[ "$lab_status" -eq 0 ] || exit "$lab_status"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs" -LE lab)
bash scripts/fuzz.sh 15
