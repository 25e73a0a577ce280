#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test (unit tests and
# end-to-end tests under Xvfb) twice: on the normal build (build-test/), and
# on a build with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/). Warnings are errors there; build/, the user's, is left alone.
# The Debian package is built once first (package.sh, which also runs
# lintian); its tests, labelled "package", run with the normal build only.
# So do the Windows build's tests (label "windows"): the program and its
# unit tests cross-built in build-win/, run under Wine.
# The unit tests also run once as a single process on each build.
# Last, every fuzzer replays its corpus and reproducers and runs briefly.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install_deps.sh test
jobs=$(nproc)

run_suite() {
  local dir=$1 ctest_args=$2
  shift 2
  cmake -S . -B "$dir" -DWERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" $ctest_args)
  # Once more as one process: ctest runs each test in a process of its own,
  # which hides a test that leaves the working folder or a table changed.
  echo "== unit tests as one process ($dir)"
  (cd "$dir" && ./unit_tests --gtest_brief=1)
}

echo "== Debian package"
./package.sh
echo "== Windows packages"
./package.sh windows
echo "== Windows build"
# The libraries from Debian's sources (reused once built), then the program
# and its unit tests; the normal build runs them under Wine.
scripts/build_windows_deps.sh
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DWERROR=ON >/dev/null
cmake --build build-win -j"$jobs"
echo "== normal build"
run_suite build-test "" -DWINDOWS_BUILD_DIR="$PWD/build-win"
echo "== sanitizer build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-asan "-LE package" -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
echo "== fuzzers"
tests/fuzz/run_fuzz.sh
