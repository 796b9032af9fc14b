#!/usr/bin/env bash
# Workloads A, B and C (as in bench/run.sh) with the software extended type
# forced on x86-64 beside the x87 build: each run of one build comes right
# beside the same run of the other, on one thread (TABFUNC_THREADS=1) and on
# all, and every result file of the software build must equal the x87
# build's. Prints the median seconds of each and their ratio.
#
# Usage: bench/soft.sh [N...]   table sizes, default 1000000 10000000
# Environment: RUNS (default 5) runs per figure; BUILD (default build-bench)
#   and SOFT_BUILD (default build-bench-soft) the build folders; TMPDIR for
#   the tables and results (about 3 GB for 10^7; a tmpfs such as /dev/shm
#   keeps the disk's own time out of the figures).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-bench}
soft=${SOFT_BUILD:-$root/build-bench-soft}
runs=${RUNS:-5}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000000 10000000)

configure() {
  cmake -S "$root" -B "$1" -DCMAKE_BUILD_TYPE=Release -DTABFUNC_BENCH=ON \
    -DTABFUNC_TESTS=OFF "${@:2}" >/dev/null
  cmake --build "$1" -j"$(nproc)" --target tabfunc bench_generate >/dev/null
}
configure "$build"
configure "$soft" -DTABFUNC_SOFT_EXTENDED=ON

work=$(mktemp -d "${TMPDIR:-/tmp}/tabfunc-soft-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The tables are read from the folder above the one that takes the results.
menu_input_of() {
  local load="1 ../first.txt 2 ../second.txt"
  case $1 in
    A) echo "$load 3 sum.txt 7" ;;
    B) echo "$load 3 sum.txt 4 product.txt 7" ;;
    C) echo "$load 3 sum.txt 4 product.txt 5 interpolated.txt 7" ;;
  esac
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# run FOLDER THREADS BINARY: the seconds of one run of menu.txt, its
# results kept in FOLDER.
run() {
  local out=$1 threads=$2 start end
  rm -rf "$out" && mkdir "$out"
  start=$(date +%s.%N)
  (cd "$out" && TABFUNC_THREADS=$threads "$3" <../menu.txt >/dev/null)
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
printf '%-8s %-9s %-8s %10s %10s %7s\n' workload points threads "x87 s" \
  "software s" ratio
for n in "${sizes[@]}"; do
  "$build/bench/bench_generate" "$n" first.txt second.txt
  for workload in A B C; do
    menu_input_of "$workload" >menu.txt
    for threads in 1 ""; do
      : >x87.times
      : >soft.times
      for _ in $(seq "$runs"); do
        run x87 "$threads" "$build/tabfunc" >>x87.times
        run soft "$threads" "$soft/tabfunc" >>soft.times
        diff -r x87 soft >/dev/null || {
          echo "bench: $workload at $n points: the software type's results differ" >&2
          exit 1
        }
      done
      x=$(median <x87.times)
      s=$(median <soft.times)
      printf '%-8s %-9s %-8s %10.3f %10.3f %7.2f\n' "$workload" "$n" \
        "${threads:-all}" "$x" "$s" "$(echo "$s / $x" | bc -l)"
    done
  done
  rm -f first.txt second.txt
done
