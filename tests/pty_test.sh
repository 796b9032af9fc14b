#!/usr/bin/env bash
# tabfunc started from a terminal (a pseudo-terminal of its own, made by
# pty_run) with standard input, output and error each the terminal or a
# file, in every mix. A file gets what it must hold and nothing else, no
# escape sequence least of all: standard output the menus, standard error
# the diagnostics and no progress line. The screen is cleared only where
# input and output are both the terminal, and then only before the first
# menu: the words are typed once it shows, so that it waits for the user,
# and the menus after it find theirs typed ahead. A slow load, and where
# input and output are the terminal a fit too, draws its progress line only
# where standard error is the terminal.
# Usage: pty_test.sh PATH/TO/tabfunc PATH/TO/pty_run
# Exit status 77 (skipped) where no pseudo-terminal can be had.
set -u
[ -x "${1:-}" ] || { echo "$0: ${1:-}: not an executable tabfunc" >&2; exit 2; }
[ -x "${2:-}" ] || { echo "$0: ${2:-}: not an executable pty_run" >&2; exit 2; }
tabfunc=$(realpath "$1")
pty_run=$(realpath "$2")
. "$(dirname "$0")/lib.sh"
work_folder pty
# Its background programs end with it, even when it is killed.
guard_processes
cd "$work" || exit 1
# The line editor's history goes to the test's own folder; the terminal
# takes escape sequences, so that a fault would send them. One thread, so
# that the fit lasts long enough to be held.
export HOME="$work" XDG_STATE_HOME="$work/state" TERM=xterm-256color \
  TABFUNC_THREADS=1

menu='1 - Input name of file with meanings of the first function
2 - Input name of file with meanings of the second function
3 - Summarize functions
4 - Multiply functions
5 - Interpolate functions
6 - Approximate functions
7 - Exit'
clear=$'\e[H\e[2J'
# Drawn for the load of "slow", which takes more than a second.
progress='tabfunc: slow: '
missing='tabfunc: missing: No such file or directory'

if ! "$pty_run" --type '' --screen probe true 2>reason; then
  echo "skipped: $(cat reason)"
  exit 77
fi

# A fit of 20,000 points of a periodic signal takes most of a second on one
# thread: long enough to be held while it runs.
awk 'BEGIN { print 20000
  for (i = 0; i < 20000; i++) print i, cos(6.283185307179586 * i / 100) }' >big.txt
awk 'BEGIN { print 20000; for (i = 0; i < 20000; i++) print i, 1 }' >ones.txt

fail() { printf '%s\n' "$1" >>failures; }
holds() { [[ "$1" == *"$2"* ]]; }

# run_row IN OUT ERR: one run in the current folder, IN, OUT and ERR each
# "terminal" or "file"; its failures go to the file failures.
run_row() {
  local in=$1 out=$2 err=$3 fit=false
  [ "$in" = terminal ] && [ "$out" = terminal ] && fit=true
  : >failures
  mkfifo slow
  # The load waits more than a second for its second line, and asks the
  # monitor again once it has come.
  {
    printf '3\n0 1\n'
    sleep 1.3
    printf '1 2\n'
    sleep 0.2
    printf '2 3\n'
  } >slow &
  local writer=$!
  local words=$'1 slow\n1 missing\n'
  # The fit starts as soon as the sixth menu shows, its word typed ahead.
  $fit && words+=$'1 ../big.txt\n2 ../ones.txt\n4 p.txt\n6 line.txt\n'
  local redirect=(--cue '7 - Exit')
  if [ "$in" = file ]; then
    # The end of the file ends the run: the last menu finds nothing to read.
    printf '%s' "$words" >in.txt
    redirect=(--in in.txt)
    words=
  else
    words+=$'7\n'
  fi
  [ "$out" = file ] && redirect+=(--out out.txt)
  [ "$err" = file ] && redirect+=(--err err.txt)
  "$pty_run" "${redirect[@]}" --type "$words" --screen screen.txt -- \
    sh -c 'echo $$ >pid; exec "$0"' "$tabfunc" &
  local runner=$! tries shown
  if $fit; then
    # Held past the quiet second as soon as it starts, so that its progress
    # line is due: the row with standard error on the terminal shows that it
    # is drawn.
    for ((tries = 0; tries < 1000; tries++)); do
      shown=$(grep -c '^7 - Exit' screen.txt 2>/dev/null)
      [ "${shown:-0}" -ge 6 ] && [ -s pid ] && break
      sleep 0.02
    done
    if [ "$tries" -lt 1000 ]; then
      kill -STOP "$(cat pid)"
      sleep 1.2
      kill -CONT "$(cat pid)"
    else
      fail "no sixth menu within 20 s"
    fi
  fi
  wait "$runner"
  local status=$?
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  [ "$status" = 0 ] || fail "exit status $status"
  local screen clears=0 rest
  screen=$(cat screen.txt)
  rest=$screen
  while holds "$rest" "$clear"; do
    rest=${rest#*"$clear"}
    clears=$((clears + 1))
  done
  if [ "$in" = terminal ] && [ "$out" = terminal ]; then
    [ "$clears" = 1 ] || fail "the terminal was cleared $clears times, not once"
  else
    [ "$clears" = 0 ] || fail "the terminal was cleared"
  fi
  if [ "$out" = file ]; then
    # Three menus and nothing else, clear-screen codes least of all.
    [ "$(cat out.txt)" = "$menu"$'\n'"$menu"$'\n'"$menu" ] ||
      fail "standard output holds: $(head -c 200 out.txt | cat -A | tr -d '\n')"
    ! holds "$screen" "7 - Exit" || fail "a menu on the terminal"
  fi
  if [ "$err" = terminal ]; then
    holds "$screen" "$progress" || fail "no progress line on the terminal"
    holds "$screen" "$missing" || fail "no diagnostic on the terminal"
    ! $fit || holds "$screen" "tabfunc: fit: " ||
      fail "no progress line of the fit on the terminal"
  else
    ! holds "$screen" "tabfunc: " || fail "a progress line or diagnostic on the terminal"
    [ "$(cat err.txt)" = "$missing" ] ||
      fail "standard error holds: $(head -c 200 err.txt | cat -A | tr -d '\n')"
  fi
}

# Every mix, each in a folder of its own and all at once: most of the time
# is the slow load's.
rows=()
for in in terminal file; do
  for out in terminal file; do
    for err in terminal file; do
      rows+=("$in $out $err")
    done
  done
done
runs=()
for i in "${!rows[@]}"; do
  mkdir "row$i"
  (cd "row$i" && run_row ${rows[$i]}) &
  runs+=($!)
done
passed=0
failed=0
for i in "${!rows[@]}"; do
  wait "${runs[$i]}"
  read -r in out err <<<"${rows[$i]}"
  name="input $in, output $out, errors $err"
  if [ -s "row$i/failures" ]; then
    sed "s|^|FAIL $name: |" "row$i/failures"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
done

printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" = 0 ]
