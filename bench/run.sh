#!/usr/bin/env bash
# Builds tabfunc and the benchmark kit (Release, -DTABFUNC_BENCH=ON, in
# build-bench), generates table files in a temporary folder, runs every
# workload through the real menu beside the floor program, checks that both
# wrote the same bytes, and prints the figures with the micro-benchmarks.
# Workloads A to C also run on one thread (TABFUNC_THREADS=1, the serial
# path) and on two cores (taskset -c 0,1) in the same rounds, and, where node
# and the npm registry give them, DuckDB and Polars do A and C beside them.
#
# Usage: bench/run.sh [--million] [N...]   table sizes, default 1000000
#   10000000; --million adds a fit of 10^6 points (minutes on 15 cores; its
#   serial chain, about 1.7 hours, and its run on two cores are left out)
# Environment: RUNS (default 5, best odd) runs per figure, of which the
#   median is shown;
#   FIT_SIZES (default "10000 30000 100000") product sizes of the fit,
#   each run on all cores, on one thread (TABFUNC_THREADS=1: the block
#   model on one thread, which runs the serial chain for the rows where it
#   would lose) and on two cores (taskset -c 0,1);
#   FLOOR_FIT_LIMIT (default 30000) the largest fit also timed beside the
#   floor program, SERIAL_FIT_LIMIT (default 100000) the largest whose
#   serial chain and two-core run are timed and whose bytes are checked
#   against the floor's (larger fits check that every run wrote the same);
#   BUILD (default build-bench) the build folder; TABFUNC another tabfunc
#   binary to measure in place of the one built; TMPDIR for the data;
#   PEERS=0 leaves DuckDB and Polars out; TWO_CORES (default 0,1) the two
#   processors of the two-core rows, for a machine where others are bound
#   to 0 and 1; BASE a second tabfunc binary (say, a build of an earlier
#   commit) whose one-thread rows are timed beside this one's in the same
#   rounds: TABFUNC_THREADS=1, and pinned to the processor ONE_CORE
#   (default 2) with taskset, A to C at every size.
# Needs cmake, g++, libbenchmark-dev; about 3 GB free under TMPDIR for 10^7.
# The formatter's full differential test is not run here:
#   build-bench/bench/format_differential 1000000000
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-bench}
runs=${RUNS:-5}
fit_sizes=${FIT_SIZES-10000 30000 100000}
floor_fit_limit=${FLOOR_FIT_LIMIT:-30000}
serial_fit_limit=${SERIAL_FIT_LIMIT:-100000}
if [ "${1:-}" = --million ]; then
  fit_sizes="$fit_sizes 1000000"
  shift
fi
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000000 10000000)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTABFUNC_BENCH=ON \
  -DTABFUNC_TESTS=OFF >/dev/null
targets=(tabfunc_bench bench_generate bench_floor bench_measure format_differential)
[ -n "${TABFUNC:-}" ] || targets+=(tabfunc)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null
tabfunc=${TABFUNC:-$build/tabfunc}
floor=$build/bench/bench_floor
measure=$build/bench/bench_measure
generate=$build/bench/bench_generate

# The peers, from the npm registry into the build folder; the Polars binary
# is named by hand, as npm leaves it out on a node older than it asks for.
peers=()
peer_note=
if [ "${PEERS:-1}" != 0 ]; then
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    peer_note="no node and npm here"
  else
    mkdir -p "$build/peers"
    cp "$root/bench/peers.mjs" "$build/peers/"
    for peer in duckdb polars; do
      case $peer in
        duckdb) packages=(@duckdb/node-api) ;;
        polars) packages=(nodejs-polars nodejs-polars-linux-x64-gnu) ;;
      esac
      if (cd "$build/peers" && npm install --no-audit --no-fund --silent \
        "${packages[@]}" >/dev/null 2>&1); then
        peers+=("$peer")
      else
        peer_note="$peer_note${peer_note:+; }$peer could not be installed"
      fi
    done
  fi
fi
two_cores=${TWO_CORES:-0,1}
one_core=${ONE_CORE:-2}
base=${BASE:-}
if [ -n "$base" ]; then
  base=$(realpath "$base")
  [ -x "$base" ] || { echo "bench: BASE=$base is not an executable" >&2; exit 2; }
fi
node=$(command -v node || true)
taskset=$(command -v taskset || true)
[ -n "$taskset" ] || echo "bench: no taskset here, so no rows on two cores" >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/tabfunc-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

outputs_of() {
  case $1 in
    A) echo "sum.txt" ;;
    B) echo "sum.txt product.txt" ;;
    C) echo "sum.txt product.txt interpolated.txt" ;;
    F) echo "product.txt line.txt" ;;
  esac
}

menu_input_of() {
  case $1 in
    A) echo "1 first.txt 2 second.txt 3 sum.txt 7" ;;
    B) echo "1 first.txt 2 second.txt 3 sum.txt 4 product.txt 7" ;;
    C) echo "1 first.txt 2 second.txt 3 sum.txt 4 product.txt 5 interpolated.txt 7" ;;
    F) echo "1 first.txt 2 second.txt 4 product.txt 6 line.txt 7" ;;
  esac
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# run_one WORKLOAD WHO, in a folder of table files, WHO one of floor,
# tabfunc (all threads), serial (one thread), two (on two cores), duckdb and
# polars: prints "seconds MiB"; the outputs are removed first so that no run
# pays for truncating another's files.
run_one() {
  local workload=$1 who=$2 outs
  outs=$(outputs_of "$workload")
  # shellcheck disable=SC2086
  rm -f $outs
  if [ "$who" = floor ]; then
    # shellcheck disable=SC2086
    "$measure" /dev/null "$floor" "$workload" first.txt second.txt $outs
  elif [ "$who" = duckdb ] || [ "$who" = polars ]; then
    "$measure" /dev/null "$node" "$build/peers/peers.mjs" "$who" "$workload" \
      first.txt second.txt
  else
    local command=("$tabfunc") threads=${TABFUNC_THREADS:-}
    case $who in
      two) command=("$taskset" -c "$two_cores" "$tabfunc") ;;
      serial) threads=1 ;;
      pinned) command=("$taskset" -c "$one_core" "$tabfunc") threads= ;;
      base_serial) command=("$base") threads=1 ;;
      base_pinned) command=("$taskset" -c "$one_core" "$base") threads= ;;
    esac
    # shellcheck disable=SC2086
    TABFUNC_THREADS=$threads ${wrap:-} "$measure" menu.txt "${command[@]}" 2>errors.txt
    if [ -s errors.txt ]; then
      echo "tabfunc wrote to standard error:" >&2
      cat errors.txt >&2
      exit 1
    fi
  fi
}

# Same bytes from both programs, tabfunc on every path, once per workload
# and size.
check_same_bytes() {
  local workload=$1 out who
  run_one "$workload" floor >/dev/null
  for out in $(outputs_of "$workload"); do mv "$out" "floor-$out"; done
  for who in $(tabfunc_paths "$workload"); do
    run_one "$workload" "$who" >/dev/null
    for out in $(outputs_of "$workload"); do
      cmp "$out" "floor-$out" || {
        echo "bench: $workload: tabfunc's $out ($who) differs from the floor's" >&2
        exit 1
      }
    done
  done
  for out in $(outputs_of "$workload"); do rm -f "floor-$out"; done
}

# The ways tabfunc runs a workload: the fit's rows keep to all threads;
# with BASE, each of its one-thread runs comes right beside this one's.
tabfunc_paths() {
  if [ "$1" = F ]; then
    echo tabfunc
  else
    echo "tabfunc serial${base:+ base_serial}${taskset:+ two}${base:+${taskset:+ base_pinned pinned}}"
  fi
}

results=$work/results.dat
: >"$results"
mkdir times

# Each size and each fit has its folder of table files; every workload is
# first checked for the same bytes there.
for n in "${sizes[@]}"; do
  echo "tables of $n points" >&2
  mkdir "n$n"
  (cd "n$n" && "$generate" "$n" first.txt second.txt &&
    for workload in A B C; do
      menu_input_of "$workload" >menu.txt
      check_same_bytes "$workload"
    done)
done
for n in $fit_sizes; do
  echo "fit of a $n-point product" >&2
  mkdir "f$n"
  # The second table starts 3 later: the product has exactly n points.
  (cd "f$n" && "$generate" $((n + 3)) first.txt second.txt &&
    menu_input_of F >menu.txt &&
    if [ "$n" -le "$serial_fit_limit" ]; then
      check_same_bytes F && cp line.txt reference-line.txt
    fi)
done

# run_fit N all|serial|two: one fit through the menu, all cores, one thread
# or two cores; its line must have the bytes of the first run's.
run_fit() {
  local n=$1 mode=$2
  (cd "f$n" && case $mode in
    all) run_one F tabfunc ;;
    serial) TABFUNC_THREADS=1 run_one F tabfunc ;;
    two) wrap="$taskset -c $two_cores" run_one F tabfunc ;;
  esac >>"../times/fit-$n-$mode" &&
    if [ -f reference-line.txt ]; then
      cmp line.txt reference-line.txt
    else
      cp line.txt reference-line.txt
    fi) || {
    echo "bench: the fit of $n points ($mode) differs" >&2
    exit 1
  }
}

# run_pair WORKLOAD N FOLDER: one run of the floor, then one of tabfunc on
# each of its paths, then the peers' for A and C.
run_pair() {
  local workload=$1 n=$2 folder=$3 who
  (cd "$folder" && menu_input_of "$workload" >menu.txt &&
    run_one "$workload" floor >>"../times/$workload-$n-floor" &&
    for who in $(tabfunc_paths "$workload"); do
      run_one "$workload" "$who" >>"../times/$workload-$n-$who" || exit 1
    done &&
    if [ "$workload" = A ] || [ "$workload" = C ]; then
      for who in "${peers[@]}"; do
        run_one "$workload" "$who" >>"../times/$workload-$n-$who" || exit 1
      done
    fi)
}

# Rounds: each runs every workload at every size once, so that whatever
# else the machine does falls on all sizes alike.
for ((i = 1; i <= runs; i++)); do
  for n in "${sizes[@]}"; do
    for workload in A B C; do run_pair "$workload" "$n" "n$n"; done
  done
  for n in $fit_sizes; do
    [ "$n" -le "$floor_fit_limit" ] && run_pair F "$n" "f$n"
    run_fit "$n" all
    if [ "$n" -le "$serial_fit_limit" ]; then
      run_fit "$n" two
      run_fit "$n" serial
    fi
  done
  echo "  round $i of $runs: done" >&2
done

summarise() {
  local workload=$1 n=$2 floor=times/$1-$2-floor tabfunc=times/$1-$2-tabfunc
  printf '%s %s %s %s %s %s\n' "$workload" "$n" \
    "$(cut -d' ' -f1 "$floor" | median)" "$(cut -d' ' -f1 "$tabfunc" | median)" \
    "$(cut -d' ' -f2 "$floor" | median)" "$(cut -d' ' -f2 "$tabfunc" | median)" \
    >>"$results"
}
for workload in A B C; do
  for n in "${sizes[@]}"; do summarise "$workload" "$n"; done
done
for n in $fit_sizes; do
  [ "$n" -le "$floor_fit_limit" ] && summarise F "$n"
done

# The paths and the peers against the serial path: "workload n who seconds
# MiB" per line.
paths=$work/paths.dat
: >"$paths"
for workload in A B C; do
  for n in "${sizes[@]}"; do
    for who in $(tabfunc_paths "$workload") "${peers[@]}"; do
      file=times/$workload-$n-$who
      [ -s "$file" ] || continue
      printf '%s %s %s %s %s\n' "$workload" "$n" "$who" \
        "$(cut -d' ' -f1 "$file" | median)" "$(cut -d' ' -f2 "$file" | median)" \
        >>"$paths"
    done
  done
done

# What a replaced file's durability costs: the seconds workload A spends in
# fsync (the temporary before its rename, the folder after) and in the
# requests that start the writeback behind its large writes
# (sync_file_range), summed from strace -T (which stops only at those),
# median of the runs.
fsync_rows=$work/fsync.dat
: >"$fsync_rows"
if command -v strace >/dev/null && strace --seccomp-bpf -o /dev/null true 2>/dev/null; then
  for n in "${sizes[@]}"; do
    (cd "n$n" && menu_input_of A >menu.txt &&
      for ((i = 1; i <= runs; i++)); do
        rm -f sum.txt
        strace --seccomp-bpf -f -T -e trace=fsync,sync_file_range -o fsync.trace \
          "$tabfunc" <menu.txt >/dev/null 2>&1
        awk -F'<' '{ sub(/>.*/, "", $NF) }
          /fsync/ { f += $NF } /sync_file_range/ { w += $NF }
          END { print f + 0, w + 0 }' fsync.trace
      done >fsync.times &&
      echo "A $n $(cut -d' ' -f1 fsync.times | median) $(cut -d' ' -f2 fsync.times | median)" \
        >>"$fsync_rows")
  done
fi

# Workload C against the disk's own pace: the load alone (options 1 and 2)
# and dd conv=fsync of the bytes C writes, each file copied to a new one,
# medians of the runs, beside C's time on all threads.
disk_rows=$work/disk.dat
: >"$disk_rows"
dd=$(command -v dd)
for n in "${sizes[@]}"; do
  (cd "n$n" && menu_input_of C >menu.txt && run_one C tabfunc >/dev/null &&
    echo "1 first.txt 2 second.txt 7" >load.txt &&
    for ((i = 1; i <= runs; i++)); do
      load=$("$measure" load.txt "$tabfunc" | cut -d' ' -f1)
      copy=0
      for out in $(outputs_of C); do
        rm -f copy.txt
        copy=$(awk -v a="$copy" -v b="$("$measure" /dev/null "$dd" if="$out" of=copy.txt \
          bs=1M conv=fsync status=none | cut -d' ' -f1)" 'BEGIN { print a + b }')
      done
      rm -f copy.txt
      echo "$load $copy"
    done >disk.times &&
    echo "C $n $(cut -d' ' -f1 disk.times | median) $(cut -d' ' -f2 disk.times | median)" \
      >>"$disk_rows")
done

echo "micro-benchmarks" >&2
# Two runs: the CSV report wants the same counters in every row.
repetitions=$((runs < 3 ? 3 : runs))
for filter in _once _step; do
  "$build/bench/tabfunc_bench" --benchmark_filter="$filter" \
    --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv \
    2>/dev/null >"micro$filter.csv"
done

echo
echo "Workloads through the menu on standard input, median of $runs runs;"
echo "ratio = tabfunc's time / the floor program's time in the same run."
echo
awk -v sizes="${sizes[*]}" '
  BEGIN {
    printf "%-8s %10s %9s %9s %7s %8s %10s %12s\n", "workload", "points", \
      "floor s", "tabfunc s", "ratio", "growth", "floor MiB", "tabfunc MiB"
    first = sizes; sub(/ .*/, "", first)
  }
  {
    growth = "";
    if ($1 != "F" && $2 != first && ($1 SUBSEP first) in t)
      growth = sprintf("%.2fx", $4 / t[$1, first]);
    t[$1, $2] = $4;
    printf "%-8s %10s %9.3f %9.3f %6.2fx %8s %10.1f %12.1f\n", $1, $2, $3, $4, \
      $4 / $3, growth, $5, $6
  }' "$results"
echo "(growth: time at this size over the time at $sizes points, same workload)"
echo
echo "The fit (workload F) on all $(nproc) processors, on one thread"
echo "(TABFUNC_THREADS=1) and on two cores (taskset -c $two_cores), median of $runs"
echo "runs; every run wrote the same line.txt."
echo
printf '%-10s %10s %10s %9s %10s %9s\n' points "1 thread s" "all s" "speed-up" \
  "2 cores s" "speed-up"
for n in $fit_sizes; do
  all=$(cut -d' ' -f1 "times/fit-$n-all" | median)
  if [ -f "times/fit-$n-serial" ]; then
    two=$(cut -d' ' -f1 "times/fit-$n-two" | median)
    serial=$(cut -d' ' -f1 "times/fit-$n-serial" | median)
    awk -v n="$n" -v s="$serial" -v a="$all" -v t="$two" 'BEGIN {
      printf "%-10s %10.3f %10.3f %8.1fx %10.3f %8.2fx\n", n, s, a, s / a, t, s / t }'
  else
    awk -v n="$n" -v a="$all" 'BEGIN {
      printf "%-10s %10s %10.3f %9s %10s %9s\n", n, "-", a, "-", "-", "-" }'
  fi
done
echo
echo "The same rounds against tabfunc's serial path (TABFUNC_THREADS=1): all"
echo "$(nproc) threads, two cores (taskset -c $two_cores), and the peers for A and C;"
echo "ratio = time / the serial path's time."
echo
awk '
  BEGIN {
    printf "%-8s %10s %-22s %9s %7s %8s\n", "workload", "points", "run", \
      "seconds", "ratio", "MiB"
    name["tabfunc"] = "tabfunc, all threads"; name["serial"] = "tabfunc, one thread"
    name["two"] = "tabfunc, two cores"; name["duckdb"] = "DuckDB (node)"
    name["pinned"] = "tabfunc, one core"; name["base_serial"] = "BASE, one thread"
    name["base_pinned"] = "BASE, one core"
    name["polars"] = "Polars (node)"
  }
  { key = $1 SUBSEP $2; if ($3 == "serial") serial[key] = $4; row[NR] = $0 }
  END {
    for (i = 1; i <= NR; i++) {
      split(row[i], f, " ")
      key = f[1] SUBSEP f[2]
      printf "%-8s %10s %-22s %9.3f %6.2fx %8.1f\n", f[1], f[2], name[f[3]], \
        f[4], f[4] / serial[key], f[5]
    }
  }' "$paths"
[ -z "$peer_note" ] || echo "(peers left out: $peer_note)"
if [ -n "$base" ]; then
  echo
  echo "One thread against BASE ($base), in the same rounds: TABFUNC_THREADS=1,"
  echo "and pinned to processor $one_core (taskset -c $one_core); ratio = this"
  echo "tabfunc's time / BASE's, median of $runs runs each."
  echo
  awk '
    BEGIN {
      printf "%-8s %10s %11s %11s %7s %11s %11s %7s\n", "workload", "points", \
        "BASE 1t s", "1 thread s", "ratio", "BASE 1c s", "1 core s", "ratio"
    }
    { key = $1 " " $2; t[key, $3] = $4; if (!(key in seen)) { seen[key]; order[++n] = key } }
    END {
      for (i = 1; i <= n; i++) {
        k = order[i]
        if (!((k, "base_serial") in t)) continue
        split(k, f, " ")
        line = sprintf("%-8s %10s %11.3f %11.3f %6.2fx", f[1], f[2], \
          t[k, "base_serial"], t[k, "serial"], t[k, "serial"] / t[k, "base_serial"])
        if ((k, "base_pinned") in t)
          line = line sprintf(" %11.3f %11.3f %6.2fx", t[k, "base_pinned"], \
            t[k, "pinned"], t[k, "pinned"] / t[k, "base_pinned"])
        print line
      }
    }' "$paths"
fi
echo
if [ -s "$fsync_rows" ]; then
  echo "The fsync of workload A's result (the temporary before its rename, the"
  echo "folder after) and the writeback started behind its large writes, from"
  echo "strace -T, median of $runs runs, against the serial and all-thread times"
  echo "of A above."
  echo
  awk 'NR == FNR { if ($1 == "A") t[$2, $3] = $4; next }
    FNR == 1 { printf "%-8s %10s %9s %12s %12s %12s\n", "workload", "points", "fsync s", \
      "of serial", "of all", "writeback s" }
    { printf "%-8s %10s %9.4f %11.1f%% %11.1f%% %12.4f\n", $1, $2, $3, \
      100 * $3 / t[$2, "serial"], 100 * $3 / t[$2, "tabfunc"], $4 }' "$paths" "$fsync_rows"
  echo
fi
if [ -s "$disk_rows" ]; then
  echo "Workload C on all threads against the load alone (options 1 and 2) plus"
  echo "dd conv=fsync of the same bytes (its three files), median of $runs runs."
  echo
  awk 'NR == FNR { if ($1 == "C" && $3 == "tabfunc") t[$2] = $4; next }
    FNR == 1 { printf "%-8s %10s %9s %8s %8s %13s\n", "workload", "points", "C s", \
      "load s", "dd s", "C/(load+dd)" }
    { printf "%-8s %10s %9.3f %8.3f %8.3f %12.2fx\n", $1, $2, t[$2], $3, $4, \
      t[$2] / ($3 + $4) }' "$paths" "$disk_rows"
  echo
fi
awk -F, '
  function name(field) { gsub(/"/, "", field); return field }
  FNR == 1 { delete column; for (i = 1; i <= NF; i++) column[name($i)] = i; next }
  {
    n = name($1)
    if (n !~ /_median$/) next
    sub(/_median$/, "", n)
    if (n ~ /_step$/) {
      step[n] = $column["step"] * 1e9
      printf "%-36s %8.2f ns per inner step\n", n, step[n]
    } else {
      printf "%-36s %8.2f ns per number\n", n, $column["real_time"]
    }
  }
  END {
    if (step["fit_floor_step"] > 0)
      printf "%-36s %8.2fx\n", "cross_sum_serial_step / fit_floor_step",
        step["cross_sum_serial_step"] / step["fit_floor_step"]
  }' micro_once.csv micro_step.csv
