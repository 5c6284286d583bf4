#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, with the configurations of
# CMakePresets.json: the plain build (g++) and its tests, the same tests again as in a clone
# without the public suites, the installed package used by two small programs, the Debian
# packages, a clang build with warnings as errors, the whole suite under AddressSanitizer +
# UndefinedBehaviorSanitizer, then the threaded suites under ThreadSanitizer. Exits non-zero
# on the first failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh

jobs="$(nproc)"
# Tests never need a sound device or a display of their own; those that open a real window
# start their own X server. The test presets set KORVANE_AUDIO=null.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}
run_tests() {
  ctest --preset "$@" -j "$jobs"
}

echo "== build"
build release
echo "== tests"
run_tests release
echo "== tests without the public suites (they skip, the rest pass)"
run_tests no-corpus >build/release/no-corpus.log || { cat build/release/no-corpus.log; exit 1; }
grep -E "tests passed|\(Skipped\)" build/release/no-corpus.log
grep -q "fuzz_bmp_suite (Skipped)" build/release/no-corpus.log ||
  { echo "the tests still found the public suites"; exit 1; }
echo "== the installed package used by programs (CMake and pkg-config)"
bash scripts/check-package.sh build/release

echo "== Debian packages (shared libraries)"
build shared
bash scripts/check-package.sh build/shared
(cd build/shared && cpack -G DEB >/dev/null && for deb in ./*.deb; do
  echo "-- $deb"; dpkg-deb --field "$deb" Package Depends; dpkg-deb --contents "$deb" | awk '{print "   " $6}'
done)

echo "== build (clang, warnings as errors)"
build clang

echo "== build (address and undefined-behaviour sanitizers)"
build asan
echo "== tests (address and undefined-behaviour sanitizers)"
run_tests asan

echo "== build (thread sanitizer, threaded suites)"
build tsan
echo "== tests (thread sanitizer)"
run_tests tsan
