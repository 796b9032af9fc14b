#!/usr/bin/env bash
# The whole test suite (unit tests, the whole-program scripts, the corpus
# replays) once more with the software extended type forced on x86-64
# (-DTABFUNC_SOFT_EXTENDED=ON): the platforms without an x87 long double
# take it, and it must give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/lib.sh
need_packages cmake make g++ libgtest-dev time strace

build=build-ci-soft-extended
cmake -S . -B "$build" -DTABFUNC_SOFT_EXTENDED=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! ctest --test-dir "$build" --output-on-failure -j"$(nproc)" >"$log" 2>&1; then
  cat "$log"
  echo "soft extended: FAILED"
  exit 1
fi
total=$(sed -n 's/.* 0 tests failed out of \([0-9]*\)$/\1/p' "$log")
echo "soft extended: all $total tests pass with the software extended type"
