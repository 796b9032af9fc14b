#!/usr/bin/env bash
# A result file is whole or untouched: tabfunc writes the sum of two tables
# of 10^6 points over an existing result file and is killed at a random
# moment, again and again, by SIGKILL, SIGTERM, SIGHUP and SIGINT. The file
# must hold either its old content or the whole new sum; a temporary may be
# left only by SIGKILL, which cannot be caught.
# Usage: crash_test.sh PATH/TO/tabfunc [TRIALS [SIGNAL...]]
# (TRIALS per signal, 20; the signals KILL, TERM, HUP and INT by default)
set -u
[ -x "${1:-}" ] || { echo "$0: ${1:-}: not an executable tabfunc" >&2; exit 2; }
tabfunc=$(realpath "$1")
trials=${2:-20}
shift $(($# < 2 ? $# : 2))
[ $# -gt 0 ] || set -- KILL TERM HUP INT
# The exit status of a program that each signal ends.
declare -A status_of=([KILL]=137 [TERM]=143 [HUP]=129 [INT]=130)
for signal in "$@"; do
  [ -n "${status_of[$signal]:-}" ] || { echo "$0: $signal: not one of ${!status_of[*]}" >&2; exit 2; }
done
. "$(dirname "$0")/lib.sh"
work_folder crash
# Its background programs end with it, even when it is killed.
guard_processes
cd "$work" || exit 1

awk 'BEGIN { print 1000000; for (i = 0; i < 1000000; i++) print i, i % 7 }' >a.txt
awk 'BEGIN { print 1000000; for (i = 0; i < 1000000; i++) print i, 0.5 + i % 3 }' >b.txt
printf '3\n0 1\n1 3\n2 5\n' >small.txt
input='1 a.txt 2 b.txt 3 s.txt 7'
# microseconds COMMAND...: runs it and prints how long it took.
microseconds() {
  local start
  start=$(date +%s%N)
  "$@"
  echo $((($(date +%s%N) - start) / 1000))
}
run() { printf '%s' "$1" | timeout -k 5 60 "$tabfunc" >/dev/null; }
# The old result, and the whole new one, with the time the loads take and
# the time of the whole run.
run '1 small.txt 2 small.txt 3 old.txt 7'
loads=$(microseconds run '1 a.txt 2 b.txt 7')
took=$(microseconds run "$input")
mv s.txt new.txt
[ "$(wc -l <new.txt)" = 1000000 ] || { echo "FAIL: the sum is not whole"; exit 1; }

passed=0
failed=0
for signal in "$@"; do
  old=0 new=0 stopped=0 in_write=0
  for ((trial = 1; trial <= trials; trial++)); do
    cp old.txt s.txt
    rm -f .s.txt.tabfunc-*
    # At a moment from the end of the loads to a little past the end of
    # the run: mostly in the sum and its write, sometimes at the menu.
    delay=$(awk -v seed="$RANDOM$trial" -v from="$loads" -v to="$took" \
      'BEGIN { srand(seed); from *= 0.8; to *= 1.05
               printf "%.6f", (from + rand() * (to - from)) / 1e6 }')
    # SIGINT is let through: a shell starts a background program ignoring
    # it. The alarm, kept across exec, ends a program that outlives the
    # signal, where timeout would stand between it and the signal.
    printf '%s' "$input" |
      perl -e '$SIG{INT} = "DEFAULT"; alarm 60; exec @ARGV' "$tabfunc" >/dev/null 2>stderr &
    program=$!
    sleep "$delay"
    kill -s "$signal" "$program" 2>/dev/null
    # Quietly: the shell would report each program a signal ended.
    { wait "$program"; } 2>/dev/null
    status=$?
    why=""
    if cmp -s s.txt old.txt; then
      old=$((old + 1))
    elif cmp -s s.txt new.txt; then
      new=$((new + 1))
    elif [ -e s.txt ]; then
      why="s.txt holds $(wc -c <s.txt) bytes, neither the old nor the new"
    else
      why="s.txt is gone"
    fi
    # Ctrl-C during an option abandons only it: the menu goes on to 7.
    case $status in
      0) ;;
      "${status_of[$signal]}") stopped=$((stopped + 1)) ;;
      *) why="$why; exit status $status" ;;
    esac
    left=$(find . -maxdepth 1 -name '.*.tabfunc-*')
    [ -n "$left" ] && [ "$signal" != KILL ] && why="$why; left $left"
    # Caught in the middle of the write: it says so, or, killed, leaves
    # its temporary.
    if grep -qx 'tabfunc: s.txt: interrupted' stderr || [ -n "$left" ]; then
      in_write=$((in_write + 1))
    fi
    if [ -n "$why" ]; then
      printf 'FAIL SIG%s after %s s: %s\n' "$signal" "$delay" "$why"
      failed=$((failed + 1))
    else
      passed=$((passed + 1))
    fi
  done
  printf 'SIG%s: %d trials, %d during the write; old content %d, new %d; ended by it %d\n' \
    "$signal" "$trials" "$in_write" "$old" "$new" "$stopped"
done

printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" = 0 ]
