#!/usr/bin/env bash
# The libFuzzer targets of fuzz/, built with clang: the sandbox of the menu
# target is checked first, then each target runs for FUZZ_SECONDS (60 by
# default), FUZZ_JOBS (2) at a time, from its committed corpus. A crash, a
# sanitizer report, a leak, a timeout or a failed property fails the check;
# the input is left in $build/artifacts, to be kept in fuzz/corpus once the
# fault is mended.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/lib.sh
# clang's runtime package carries libFuzzer and the sanitizer runtimes.
need_packages cmake make clang libclang-rt-dev

seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-2}
build=build-ci-fuzz
targets=(read_table menu format_number operations cross_sum)

CXX=clang++ cmake -S . -B "$build" -DTABFUNC_FUZZ=ON -DTABFUNC_TESTS=OFF \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
"$build/fuzz/fuzz_sandbox_test"

rm -rf "$build/work" "$build/artifacts"
mkdir -p "$build/artifacts"
fuzz_one() {
  local target=$1
  mkdir -p "$build/work/$target"
  local dictionary=()
  [ -f "fuzz/$target.dict" ] && dictionary=(-dict="fuzz/$target.dict")
  # New inputs go to the work folder; the committed corpus is only read.
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 "${dictionary[@]}" \
    -artifact_prefix="$build/artifacts/$target-" \
    "$build/work/$target" "fuzz/corpus/$target" >"$build/$target.log" 2>&1
}
export -f fuzz_one
export build seconds
# The menu target lays out its folder for every input: in memory if it can.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one {}' ||
  status=$?

findings=0
for target in "${targets[@]}"; do
  log=$build/$target.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  found=$(find "$build/artifacts" -name "$target-*" | wc -l)
  if grep -qE '^==[0-9]+==ERROR|^SUMMARY|deadly signal|property failed' "$log" ||
    [ "$found" -gt 0 ] || [ -z "$runs" ]; then
    findings=$((findings + 1))
    echo "== $target: FINDING"
    tail -n 60 "$log"
    ls "$build/artifacts"
  fi
  printf 'fuzz %-14s %10s executions in %s s\n' "$target" "${runs:-?}" "$seconds"
done
[ "$status" = 0 ] && [ "$findings" = 0 ] ||
  { echo "fuzz: FAILED ($findings targets with findings)"; exit 1; }
echo "fuzz: ${#targets[@]} targets, no findings"
