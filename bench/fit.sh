#!/usr/bin/env bash
# The fit's rows: the n*n product of sums of an N-point fit (default 30000)
# on each data kind (bench/fit_kinds.cpp: random decimals, cos(2 pi l/100)
# and cos(2 pi l/24) over whole periods, a sum kept next to a power of two
# with rows that repeat and with none alike, integers with many ties, a
# trend plus noise with x from 2^20, alternating +-0.1, pairs v, -v, a table
# of ones), on all threads and on two cores, each against the serial chain
# with SxSy's bits printed in hex and compared; then the same with the
# software extended type forced on x86-64, beside the x87 build's time.
# Prints the machine's load before each group: on a shared machine the
# all-thread rows are noisy, the two-core rows less so.
#
# Usage: bench/fit.sh [N]
# Environment: BUILD (default build-bench) and SOFT_BUILD (default
#   build-bench-soft) the build folders; TWO_CORES (default 0,1);
#   LARGE=1 adds 10^5 random points on all threads against the chain, and
#   10^6 on all threads and on two cores (the pool only: the chain would
#   take hours), compared with REFERENCE_1E6 (SxSy in hex, from an earlier
#   build) where it is set; HUGE=1 adds 10^7 random points on all threads
#   and on two cores (about five and thirty minutes), compared with
#   REFERENCE_1E7; QEMU=1 adds a 3000-point fit under
#   qemu-aarch64 on 4 threads against the chain, with the software type
#   (build-bench-aarch64, the aarch64 preset: g++-aarch64-linux-gnu and
#   qemu-user).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-bench}
soft=${SOFT_BUILD:-$root/build-bench-soft}
two_cores=${TWO_CORES:-0,1}
n=${1:-30000}

configure() {
  cmake -S "$root" -B "$1" -DCMAKE_BUILD_TYPE=Release -DTABFUNC_BENCH=ON \
    -DTABFUNC_TESTS=OFF "${@:2}" >/dev/null
  cmake --build "$1" -j"$(nproc)" --target bench_fit_kinds >/dev/null
}
configure "$build"
configure "$soft" -DTABFUNC_SOFT_EXTENDED=ON
kinds=$build/bench/bench_fit_kinds
soft_kinds=$soft/bench/bench_fit_kinds
load() { echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"; }

echo "== x87, all threads against the serial chain"; load
"$kinds" "$n" 0
echo "== x87, two cores (taskset -c $two_cores): two threads against the chain"; load
taskset -c "$two_cores" "$kinds" "$n" 2
echo "== software type against x87, all threads, each run in turn"; load
x87_times=$(SERIAL=0 "$kinds" "$n" 0 | awk 'NR > 1 { print $1, $5 }')
soft_times=$(SERIAL=0 "$soft_kinds" "$n" 0 | awk 'NR > 1 { print $1, $5, $7 }')
join <(sort <<<"$x87_times") <(sort <<<"$soft_times") |
  awk '{ x = $2 + 0; s = $3 + 0
         printf "%-14s x87 %7.3fs  software %7.3fs  %5.2fx  (%s %% chained)\n", $1, x, s, s / x, $4 }'
if [ "${LARGE:-0}" = 1 ]; then
  echo "== 10^5 random points, all threads against the chain"; load
  "$kinds" 100000 0 random
  echo "== 10^6 random points, all threads"; load
  REFERENCE_random=${REFERENCE_1E6:-} SERIAL=0 "$kinds" 1000000 0 random
  echo "== 10^6 random points, two cores (taskset -c $two_cores)"; load
  REFERENCE_random=${REFERENCE_1E6:-} SERIAL=0 \
    taskset -c "$two_cores" "$kinds" 1000000 2 random
fi
if [ "${HUGE:-0}" = 1 ]; then
  echo "== 10^7 random points, all threads"; load
  REFERENCE_random=${REFERENCE_1E7:-} SERIAL=0 "$kinds" 10000000 0 random
  echo "== 10^7 random points, two cores (taskset -c $two_cores)"; load
  REFERENCE_random=${REFERENCE_1E7:-} SERIAL=0 \
    taskset -c "$two_cores" "$kinds" 10000000 2 random
fi
if [ "${QEMU:-0}" = 1 ]; then
  arm=$root/build-bench-aarch64
  cmake --preset aarch64 -S "$root" -B "$arm" -DCMAKE_BUILD_TYPE=Release \
    -DTABFUNC_BENCH=ON -DTABFUNC_TESTS=OFF >/dev/null
  cmake --build "$arm" -j"$(nproc)" --target bench_fit_kinds >/dev/null
  echo "== qemu-aarch64, 3000 points, 4 threads against the chain"; load
  qemu-aarch64 -L /usr/aarch64-linux-gnu "$arm/bench/bench_fit_kinds" 3000 4
fi
