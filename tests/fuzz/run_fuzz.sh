#!/usr/bin/env bash
# Builds the fuzzers (build-fuzz, clang with libFuzzer, ASan and UBSan), then
# for each target replays its seed corpus and every saved reproducer, and
# fuzzes it for a short fixed time. Any crash, hang, leak or sanitizer report
# fails the run. New corpus entries and findings go to a scratch folder,
# never into the repository.
#
#   tests/fuzz/run_fuzz.sh                      every target, 15 s each
#   tests/fuzz/run_fuzz.sh -t 3600 settings     one target for an hour
#
# Options:
#   -t SECONDS   fuzzing time per target (default 15; 0 only replays)
#   -w DIR       work folder for new corpus entries and findings (default: a
#                fresh temporary folder, removed when the run passes); give
#                the same DIR again to resume a long run from its corpus
#   -n           do not build first (another run is building or has built)
# Targets are the names after fuzz_ (settings, text_file, draw_text, ...).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fuzz_dir=$root/tests/fuzz
build=$root/build-fuzz

seconds=15
work=""
build_first=1
while getopts "t:w:n" option; do
  case $option in
    t) seconds=$OPTARG ;;
    w) work=$OPTARG ;;
    n) build_first=0 ;;
    *) sed -n '2,17p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

if [ "$build_first" = 1 ]; then
  cmake -S "$root" -B "$build" -DFUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=ON >/dev/null
  cmake --build "$build" -j"$(nproc)"
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$fuzz_dir"/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name#fuzz_}")
  done
fi

keep_work=1
if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz_XXXXXX")
  keep_work=0
fi
mkdir -p "$work"

# Leaks count as findings; a failed check (abort) stops at once.
asan_options=${FUZZ_ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The image targets also run short of memory: every allocation above 32 MB
# fails (libFuzzer's own buffers need 20), so the large pictures the checks
# let through (up to 64 MB a bitmap) take the out-of-memory paths, which
# must end in a clean load failure. A throwing allocation on those paths
# shows as an out-of-memory report. libFuzzer's -malloc_limit_mb would
# report such an allocation rather than fail it.
image_memory=allocator_may_return_null=1:max_allocation_size_mb=32

failed=()
for name in "${targets[@]}"; do
  binary=$build/fuzz_$name
  if [ ! -x "$binary" ]; then
    echo "no fuzzer $binary" >&2
    failed+=("$name")
    continue
  fi
  mkdir -p "$work/$name/corpus" "$work/$name/findings"
  log=$work/$name/log
  export ASAN_OPTIONS=$asan_options
  [[ $name == image_* ]] && ASAN_OPTIONS=$asan_options:$image_memory

  # Every seed and reproducer, each run once as it stands.
  inputs=()
  for folder in "$fuzz_dir/corpus/$name" "$fuzz_dir/regressions/$name"; do
    [ -d "$folder" ] && while IFS= read -r -d '' file; do inputs+=("$file"); done \
      < <(find "$folder" -type f -not -name ".*" -print0 | sort -z)
  done
  echo "== fuzz_$name: replaying ${#inputs[@]} inputs"
  if [ ${#inputs[@]} -gt 0 ] && ! "$binary" -timeout=10 "${inputs[@]}" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "fuzz_$name: a saved input fails (log: $log)" >&2
    failed+=("$name")
    continue
  fi

  [ "$seconds" -gt 0 ] || continue
  echo "== fuzz_$name: fuzzing ${seconds} s"
  seeds=()
  [ -d "$fuzz_dir/corpus/$name" ] && seeds+=("$fuzz_dir/corpus/$name")
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$work/$name/findings/" "$work/$name/corpus" "${seeds[@]}" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "fuzz_$name: new finding in $work/$name/findings (log: $log)" >&2
    keep_work=1
    failed+=("$name")
    continue
  fi
  grep -E '^#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb' "$log" || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]} (work folder $work)" >&2
  exit 1
fi
[ "$keep_work" = 1 ] || rm -rf "$work"
echo "fuzzing passed: ${targets[*]}"
