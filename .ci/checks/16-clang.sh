#!/usr/bin/env bash
# The README's test command once with clang: its warnings differ from g++'s.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/lib.sh
need_packages cmake make clang libgtest-dev time strace

build=build-ci-clang
CXX=clang++ cmake -S . -B "$build" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! ctest --test-dir "$build" --output-on-failure -j"$(nproc)" >"$log" 2>&1; then
  cat "$log"
  echo "clang: FAILED"
  exit 1
fi
total=$(sed -n 's/.* 0 tests failed out of \([0-9]*\)$/\1/p' "$log")
echo "clang: all $total tests pass with clang++"
