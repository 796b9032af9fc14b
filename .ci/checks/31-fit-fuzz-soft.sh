#!/usr/bin/env bash
# The fit's fuzz target once more with the software extended type forced
# (-DTABFUNC_SOFT_EXTENDED=ON), as ARM64, MSVC and macOS build it: the block
# model with its products rounded in integer arithmetic against the serial
# chain, for FIT_FUZZ_SECONDS (30 by default) from the committed corpus.
# (Under qemu-aarch64, 50-cross.sh runs the fit's differential test and
# replays the corpus.)
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/lib.sh
need_packages cmake make clang libclang-rt-dev

seconds=${FIT_FUZZ_SECONDS:-30}
build=build-ci-fuzz-soft
CXX=clang++ cmake -S . -B "$build" -DTABFUNC_FUZZ=ON -DTABFUNC_TESTS=OFF \
  -DTABFUNC_SOFT_EXTENDED=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_cross_sum >/dev/null
rm -rf "$build/work" "$build/artifacts"
mkdir -p "$build/work" "$build/artifacts"
log=$build/cross_sum.log
status=0
"$build/fuzz/fuzz_cross_sum" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$build/artifacts/cross_sum-" \
  "$build/work" fuzz/corpus/cross_sum >"$log" 2>&1 || status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
if [ "$status" != 0 ] || [ -z "$runs" ] ||
  [ -n "$(ls -A "$build/artifacts")" ]; then
  tail -n 60 "$log"
  echo "fit fuzz, software type: FAILED"
  exit 1
fi
echo "fit fuzz, software type: $runs executions in $seconds s, no findings"
