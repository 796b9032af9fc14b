#!/usr/bin/env bash
# The pool of the built tabfunc as a whole program meets it: TABFUNC_THREADS
# that cannot be used is told once; the workers start once a session, and
# only as many as the pool has; their stacks are small, and threads the
# system refuses leave the work to fewer, never refusing the option.
# Usage: threads_test.sh PATH/TO/tabfunc
set -u
[ -x "${1:-}" ] || { echo "$0: ${1:-}: not an executable tabfunc" >&2; exit 2; }
tabfunc=$(realpath "$1")
source=$(cd "$(dirname "$0")/.." && pwd)
. "$source/tests/lib.sh"
work_folder threads others
tabfunc=$(for_others "$tabfunc")
cd "$work" || exit 1

passed=0
failed=0
skipped=0
fail() {
  printf 'FAIL %s: %s\n' "$name" "$1"
  failed=$((failed + 1))
}
pass() { passed=$((passed + 1)); }
skip() {
  printf 'SKIP %s: %s\n' "$name" "$1"
  skipped=$((skipped + 1))
}

printf '3\n0 1\n1 3\n2 5\n' >a.txt
# Large enough for the parallel reader (1 MiB) and writer: 100,000 points.
awk 'BEGIN { print 100000; for (i = 0; i < 100000; i++) printf "%d %.17g\n", i, i / 7 }' >big.txt
# A product of 1000 points, whose fit is the parallel sum.
awk 'BEGIN { print 1000; for (i = 0; i < 1000; i++) print i, i % 5 }' >small.txt

# LeakSanitizer, in a sanitized build, cannot work under ptrace or a limit
# on processes: the rows that need them leave it out.
no_leak_check=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
processors=$(nproc 2>/dev/null || echo 1)
threads_word=threads
[ "$processors" = 1 ] && threads_word=thread

# A value that is no thread count: one warning, whatever the session, and
# the results of the default pool.
printf '1 a.txt 2 a.txt 3 s.txt 7' | timeout -k 5 20 "$tabfunc" >/dev/null 2>&1
cp s.txt expected.txt
for value in abc 0 -1 257 1025 99999 ' 3' '3 ' +3 0x9 9.0; do
  name="TABFUNC_THREADS=\"$value\""
  rm -f s.txt
  got=$(printf '1 a.txt 2 a.txt 3 s.txt 5 i.txt 7' |
    TABFUNC_THREADS=$value timeout -k 5 20 "$tabfunc" 2>&1 >/dev/null)
  want="tabfunc: TABFUNC_THREADS: \"$value\" is not a whole number from 1 to 256; using $processors $threads_word"
  if [ "$got" != "$want" ]; then
    fail "printed \"$got\", expected \"$want\""
  elif ! cmp -s s.txt expected.txt; then
    fail "the sum differs from the default pool's"
  else
    pass
  fi
done
for value in 1 9 256 ''; do
  name="TABFUNC_THREADS=$value"
  got=$(printf '1 a.txt 2 a.txt 3 s.txt 7' |
    TABFUNC_THREADS=$value timeout -k 5 20 "$tabfunc" 2>&1 >/dev/null)
  [ -z "$got" ] && pass || fail "printed \"$got\""
done

# Thread starts in a session that loads, sums, multiplies, interpolates,
# writes and fits: the workers of the pool TABFUNC_THREADS asks for, once.
session="1 big.txt 2 big.txt 3 s.txt 4 p.txt 5 i.txt 2 small.txt 4 q.txt 6 l.txt 7"
for threads in 4 9; do
  name="thread starts in a session on $threads threads"
  if ! command -v strace >/dev/null; then
    skip "no strace here"
  elif ! strace -f -o /dev/null true 2>/dev/null; then
    skip "strace cannot trace here"
  else
    printf '%s' "$session" |
      TABFUNC_THREADS=$threads ASAN_OPTIONS=$no_leak_check timeout -k 5 60 \
        strace -f -e trace=clone,clone3 -o trace.txt "$tabfunc" >/dev/null 2>errors.txt
    starts=$(grep -cE '(clone3?)\(' trace.txt)
    if [ -s errors.txt ]; then
      fail "printed \"$(cat errors.txt)\""
    elif [ "$starts" != $((threads - 1)) ]; then
      fail "$starts threads started, expected $((threads - 1))"
    else
      pass
    fi
  fi
done

# ok_under LIMIT THREADS: loading and summing big.txt works under ulimit -v
# LIMIT (KiB) on THREADS threads, with the one thread's sum.
awk 'BEGIN { print 1000000; for (i = 0; i < 1000000; i++) printf "%d %.17g\n", i, i / 7 }' >million.txt
ok_under() {
  rm -f m.txt
  local errors
  errors=$( (ulimit -v "$1" && printf '1 million.txt 2 a.txt 3 m.txt 7' |
    TABFUNC_THREADS=$2 timeout -k 5 30 "$tabfunc" 2>&1 >/dev/null))
  [ -z "$errors" ] && [ -f m.txt ]
}
name="least address space, by thread count"
if ! ok_under 8388608 1; then
  # A sanitized build reserves terabytes for its shadow memory.
  skip "the one-thread load fails under ulimit -v 8 GiB"
else
  cp m.txt one-thread-sum.txt
  # The least limit on one thread, to a MiB.
  low=1024
  high=8388608
  while [ $((high - low)) -gt 1024 ]; do
    middle=$(((low + high) / 2))
    if ok_under "$middle" 1; then high=$middle; else low=$middle; fi
  done
  # The stacks of 64 threads (about 68 KiB each with their guard page) and
  # the parallel reader's windows and storage fit in a few MiB beside it,
  # those of 256 in 12 more; the system's 8 MiB stacks would take 120 MiB
  # on 15 threads.
  for threads in 2 15 64 256; do
    margin=12288
    [ "$threads" = 256 ] && margin=24576
    name="$threads threads under ulimit -v $((high + margin)) (one thread: $high)"
    if ! ok_under $((high + margin)) "$threads"; then
      fail "the load or the sum failed"
    elif ! cmp -s m.txt one-thread-sum.txt; then
      fail "the sum differs from the one thread's"
    else
      pass
    fi
  done
fi

# Threads the system refuses: an unprivileged user limited to a few
# processes gets the results of the whole pool from the threads that start,
# or from the calling thread alone.
name="threads refused"
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
  skip "needs root and setpriv to run as an unprivileged user"
elif ! mkdir shared || ! chmod 755 . || ! chmod 777 shared ||
  ! cp big.txt shared/ || ! chmod 644 shared/big.txt ||
  ! "${as_nobody[@]}" test -r shared/big.txt 2>/dev/null; then
  skip "uid 65534 cannot reach $work"
else
  printf '1 big.txt 2 big.txt 3 s.txt 4 p.txt 7' |
    (cd shared && TABFUNC_THREADS=1 timeout -k 5 30 "$tabfunc" >/dev/null 2>&1)
  mv shared/s.txt expected-s.txt && mv shared/p.txt expected-p.txt
  for processes in 2 4; do
    name="64 threads under ulimit -u $processes"
    errors=$(cd shared && printf '1 big.txt 2 big.txt 3 s.txt 4 p.txt 7' |
      TABFUNC_THREADS=64 ASAN_OPTIONS=$no_leak_check timeout -k 5 30 "${as_nobody[@]}" \
        bash -c 'ulimit -u "$1" && exec "$2"' limit "$processes" \
        "$tabfunc" 2>&1 >/dev/null)
    if [ -n "$errors" ]; then
      fail "printed \"$errors\""
    elif ! cmp -s shared/s.txt expected-s.txt || ! cmp -s shared/p.txt expected-p.txt; then
      fail "the results differ from one thread's"
    else
      pass
    fi
    rm -f shared/s.txt shared/p.txt
  done
fi

echo "threads: $passed passed, $failed failed, $skipped skipped"
[ "$failed" = 0 ]
