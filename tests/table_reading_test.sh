#!/usr/bin/env bash
# Loads against the built tabfunc that must come out the same on every
# thread count and whether the table is a file or a FIFO: the count of the
# numbers after the last pair, which no reader's buffer may show through,
# and a count that lies about a sparse file of 100 GB, which must give the
# serial reader's reason on every thread count, also under a limit on the
# address space.
# Usage: table_reading_test.sh PATH/TO/tabfunc
set -u
[ -x "${1:-}" ] || { echo "$0: ${1:-}: not an executable tabfunc" >&2; exit 2; }
tabfunc=$(realpath "$1")
. "$(dirname "$0")/lib.sh"
work_folder reading
# Its background programs end with it, even when it is killed.
guard_processes
writer=
at_cleanup '[ -n "$writer" ] && kill "$writer" 2>/dev/null'
cd "$work" || exit 1

passed=0
failed=0
fail() {
  printf 'FAIL %s: %s\n' "$name" "$1"
  failed=$((failed + 1))
}

tail_text="; a result file has no count line"
# A table of 100,000 pairs (over 1 MiB, so that many threads read it) with
# 40,000 numbers after them, and the same after 100,000 spaces.
awk 'BEGIN { print 100000; for (i = 0; i < 100000; i++) print i, i % 7
             for (i = 0; i < 40000; i++) printf " 5"; print "" }' >numbers.txt
{ head -c 100000 /dev/zero | tr '\0' ' '; cat numbers.txt; } >spaced.txt
# More numbers than are counted.
{ cat numbers.txt numbers.txt | awk 'NR == 1 || $0 != "100000"'; } >many.txt
# The last pair ends exactly 256 KiB into the file, three numbers after it.
awk 'BEGIN { n = 26213; head = n "\n"; body = n * 10
             zeros = 262144 - length(head) - body
             for (i = 0; i < zeros; i++) printf "0"
             printf "%s", head
             for (i = 0; i < n; i++) printf "%07d 1\n", i
             print "5 6 7" }' >chunk_end.txt
[ "$(tail -c +262145 chunk_end.txt)" = "5 6 7" ] ||
  { echo "FAIL the chunk-end fixture is not where it should be"; exit 1; }

# load NAME THREADS: loads NAME as the first table and prints its
# diagnostic; a FIFO is fed from the file of the same name without .fifo.
load() {
  local source=$1 threads=$2
  if [ "${source%.fifo}" != "$source" ]; then
    rm -f "$source"
    mkfifo "$source"
    cat "${source%.fifo}" >"$source" &
    writer=$!
  fi
  printf '1 %s 7' "$source" |
    TABFUNC_THREADS=$threads timeout -k 5 60 "$tabfunc" 2>&1 >/dev/null
  if [ -n "$writer" ]; then
    wait "$writer" 2>/dev/null
    writer=
  fi
}

while read -r file announced found; do
  for source in "$file" "$file.fifo"; do
    for threads in 1 2 4 15; do
      name="$source on $threads threads"
      expected="tabfunc: $source: $found more numbers follow the $announced announced points$tail_text"
      got=$(load "$source" "$threads")
      if [ "$got" = "$expected" ]; then
        passed=$((passed + 1))
      else
        fail "standard error: ${got:0:300}"
      fi
    done
  done
done <<'EOF'
numbers.txt 100000 40000
spaced.txt 100000 40000
many.txt 100000 over 65536
chunk_end.txt 26213 3
EOF

# A count of two thousand million points in a file of 100 GB that is one
# hole after its first lines: the reason is the word's, never "out of
# memory", however many threads read it and however little address space
# they have.
printf '2000000000\n0 abc\n1 2\n' >lie.txt
truncate -s 100G lie.txt
expected='tabfunc: lie.txt: "abc" is not a number'
# A sanitizer reserves far more address space than any limit would allow.
limits="unlimited 1000000"
if grep -qa -e __asan_init -e __tsan_init "$tabfunc"; then
  limits=unlimited
  echo "skip a lying count under ulimit -v: a sanitizer build cannot limit its memory"
fi
for limit in $limits; do
  for threads in 1 2 4 15; do
    name="a lying count, $threads threads, ulimit -v $limit"
    got=$(printf '1 lie.txt 7' | (ulimit -v "$limit" &&
      TABFUNC_THREADS=$threads timeout -k 5 60 "$tabfunc" 2>&1 >/dev/null))
    if [ "$got" = "$expected" ]; then
      passed=$((passed + 1))
    else
      fail "standard error: ${got:0:300}"
    fi
  done
done

echo "table reading: $passed passed, $failed failed"
[ "$failed" = 0 ]
