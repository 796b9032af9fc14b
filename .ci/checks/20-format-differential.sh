#!/usr/bin/env bash
# The number formatter against the reference rule (std::to_chars general,
# precision 6, exponent widened), byte for byte on 10^7 values of every
# family; the full run of 10^9 is bench/README.md's.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/lib.sh
need_packages cmake make g++ libbenchmark-dev

build=build-ci-format
cmake -S . -B "$build" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DTABFUNC_BENCH=ON -DTABFUNC_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target format_differential >/dev/null
"$build/bench/format_differential" 10000000
