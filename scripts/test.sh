#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the plain build (g++), a
# clang build with warnings as errors, the whole suite again under AddressSanitizer +
# UndefinedBehaviorSanitizer, then the threaded suites under ThreadSanitizer. Exits non-zero on
# the first failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh

jobs="$(nproc)"
# Tests never need a sound device or a display of their own; those that open a real window
# start their own X server.
export KORVANE_AUDIO="${KORVANE_AUDIO:-null}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

run_suite() {
  local dir="$1"; shift
  (cd "$dir" && ctest --output-on-failure --timeout 600 -j "$jobs" "$@")
}

echo "== build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$jobs"
echo "== tests"
run_suite build/release

echo "== build (clang, warnings as errors)"
CC=clang CXX=clang++ cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKV_WERROR=ON -DKV_BUILD_BENCH=OFF
cmake --build build/clang -j "$jobs"

echo "== build (address and undefined-behaviour sanitizers)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs"
echo "== tests (address and undefined-behaviour sanitizers)"
run_suite build/asan

echo "== build (thread sanitizer, threaded suites)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TSAN=ON -DKV_BUILD_BENCH=OFF
cmake --build build/tsan -j "$jobs" --target kv_tsan_tests
echo "== tests (thread sanitizer)"
run_suite build/tsan -L tsan
