#!/usr/bin/env bash
# The unit tests on a Debug build with ThreadSanitizer: a data race between
# the pool's threads fails the check even when every result comes out right.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/lib.sh
need_packages cmake make g++ libgtest-dev

build=build-ci-tsan
cmake -S . -B "$build" -DTABFUNC_TSAN=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target tabfunc_tests >/dev/null

grep -qa __tsan_read8 "$build/tabfunc_tests" ||
  { echo "thread-sanitize: tabfunc_tests is not built with ThreadSanitizer"; exit 1; }

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "$build/tabfunc_tests" >"$log" 2>&1; then
  cat "$log"
  echo "thread-sanitize: FAILED"
  exit 1
fi
passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' "$log")
echo "thread-sanitize: ${passed:-all} unit tests pass under ThreadSanitizer"
