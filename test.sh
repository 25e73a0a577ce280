#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test (unit tests and
# end-to-end tests under Xvfb) twice: on the normal build, and on a build
# with AddressSanitizer and UndefinedBehaviorSanitizer. Warnings are errors.
# The Debian package is built once first (package.sh, which also runs
# lintian); its tests, labelled "package", run with the normal build only.
# Last, every fuzzer replays its corpus and reproducers and runs briefly.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install_deps.sh
jobs=$(nproc)

run_suite() {
  local dir=$1 ctest_args=$2
  shift 2
  cmake -S . -B "$dir" -DWERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" $ctest_args)
}

echo "== Debian package"
./package.sh
echo "== normal build"
run_suite build ""
echo "== sanitizer build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-asan "-LE package" -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
echo "== fuzzers"
tests/fuzz/run_fuzz.sh
