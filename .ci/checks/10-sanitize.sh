#!/usr/bin/env bash
# The whole test suite (unit tests, corpus replays, the sandbox test and the
# whole-program scripts, which run the sanitized tabfunc) on the Debug build
# with AddressSanitizer and UBSan, every UBSan error fatal.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/lib.sh
need_packages cmake make g++ libgtest-dev time

build=build-ci-sanitize
cmake -S . -B "$build" -DTABFUNC_SANITIZE=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

# The program is instrumented, and UBSan's handlers are the aborting ones.
grep -qa __asan_report_load8 "$build/tabfunc" ||
  { echo "sanitize: tabfunc is not built with AddressSanitizer"; exit 1; }
grep -qaE '__ubsan_handle_[a-z_]+_abort' "$build/tabfunc" ||
  { echo "sanitize: tabfunc's UBSan errors are not fatal"; exit 1; }

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/.ci/lsan-suppressions.txt:print_suppressions=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! ctest --test-dir "$build" --output-on-failure -j"$(nproc)" >"$log" 2>&1; then
  cat "$log"
  echo "sanitize: FAILED"
  exit 1
fi
total=$(sed -n 's/.* 0 tests failed out of \([0-9]*\)$/\1/p' "$log")
echo "sanitize: all $total tests pass under AddressSanitizer and UBSan"
