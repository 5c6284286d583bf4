#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, with the configurations of
# CMakePresets.json: the plain build (g++) and its tests, the tests that read the public suites
# again as in a clone without them, the installed package used by two small programs, a third
# that adds the tree with add_subdirectory, the Debian packages, the layout of the C++ sources
# (clang-format), a clang build with warnings as errors that is also the address and
# undefined-behaviour sanitizer build and runs the whole suite, then the threaded suites under
# ThreadSanitizer. Exits non-zero on the first failure and prints the time of each stage.
#
# The builds keep only line tables as debug information (enough for backtraces and sanitizer
# reports) and go through ccache, so a second run on the same machine, in any clone, compiles
# only what changed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

stage_names=() stage_secs=() stage_name="" stage_start=0
stage() {
  local now
  now="$(date +%s)"
  if [ -n "$stage_name" ]; then
    stage_names+=("$stage_name")
    stage_secs+=("$((now - stage_start))")
  fi
  stage_name="$1" stage_start="$now"
  if [ -n "$1" ]; then echo "== $1"; fi
}
report() {
  local status=$? i total=0
  stage ""
  echo "== time of each stage"
  for i in "${!stage_names[@]}"; do
    printf '%6ds  %s\n' "${stage_secs[$i]}" "${stage_names[$i]}"
    total=$((total + stage_secs[i]))
  done
  printf '%6ds  total\n' "$total"
  exit "$status"
}
trap report EXIT

stage "set-up"
bash scripts/setup.sh

jobs="$(nproc)"
# Tests never need a sound device or a display of their own; those that open a real window
# start their own X server. The test presets set KORVANE_AUDIO=null.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  # Paths inside the tree are hashed relative to it, so every clone shares the cache.
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi

build() {
  cmake --preset "$1" -DKV_DEBUG_INFO=lines >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}
run_tests() {
  ctest --preset "$@" -j "$jobs"
}

stage "build"
build release
stage "tests"
run_tests release
stage "tests that read the public suites, without them (they skip, the rest pass)"
run_tests no-corpus >build/release/no-corpus.log || { cat build/release/no-corpus.log; exit 1; }
grep -E "tests passed|\(Skipped\)" build/release/no-corpus.log
grep -q "fuzz_bmp_suite (Skipped)" build/release/no-corpus.log ||
  { echo "the tests still found the public suites"; exit 1; }
stage "the installed package used by programs (CMake, pkg-config), and the tree added with add_subdirectory"
bash scripts/check-package.sh build/release
bash scripts/check-subdirectory.sh build/release/package-check

stage "Debian packages (shared libraries)"
build shared
bash scripts/check-package.sh build/shared
(cd build/shared && rm -f ./*.deb && cpack -G DEB >/dev/null && for deb in ./*.deb; do
  echo "-- $deb"; dpkg-deb --field "$deb" Package Depends; dpkg-deb --contents "$deb" | awk '{print "   " $6}'
done)
# Debian's own checks of the packages: not one error or warning.
status=0
lintian --fail-on error,warning --tag-display-limit 0 build/shared/*.deb >build/shared/lintian.log 2>&1 || status=$?
grep -v "root privileges" build/shared/lintian.log || true
[ "$status" -eq 0 ] || { echo "lintian found faults in the packages"; exit 1; }
echo "lintian: no errors, no warnings"

stage "build (clang, warnings as errors, address and undefined-behaviour sanitizers)"
bash scripts/format.sh --check
build asan
stage "tests (address and undefined-behaviour sanitizers)"
run_tests asan

stage "build (thread sanitizer, threaded suites)"
build tsan
stage "tests (thread sanitizer)"
run_tests tsan
