#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: the normal build (unit and
# lab tests), then a sanitizer build running the unit tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" -LE lab)
(cd build && ctest --output-on-failure -j"$jobs" -L lab)

# The lab tests run in the normal build only; the sanitizer build skips building them.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORDCTL_SANITIZE=ON -DORDCTL_LAB_TESTS=OFF >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs" -LE lab)
