#!/usr/bin/env bash
# tabfunc started from a terminal (a pseudo-terminal of its own, made by
# pty_run) with standard output and standard error each the terminal or a
# file. The screen is never cleared, as every word is typed ahead; the
# progress line is drawn only where standard error is, whatever
# standard output is, and never reaches a file.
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
# The line editor's history goes to the test's own folder.
export HOME="$work" XDG_STATE_HOME="$work/state"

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

passed=0
failed=0
fail() {
  printf 'FAIL %s: %s\n' "$name" "$1"
  failed=$((failed + 1))
}
holds() { [[ "$1" == *"$2"* ]]; }

# NAME OUT ERR: where standard output and error go, "terminal" or "file".
cases=(
  "all on the terminal|terminal|terminal"
  "output to a file|file|terminal"
  "errors to a file|terminal|file"
  "both to files|file|file"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name out err <<<"$row"
  before=$failed
  rm -f slow out.txt err.txt screen.txt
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
  writer=$!
  redirect=()
  [ "$out" = file ] && redirect+=(--out out.txt)
  [ "$err" = file ] && redirect+=(--err err.txt)
  "$pty_run" "${redirect[@]}" --type $'1 slow\n1 missing\n7\n' \
    --screen screen.txt -- "$tabfunc"
  status=$?
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  [ "$status" = 0 ] || fail "exit status $status"
  screen=$(cat screen.txt)
  # Everything is typed ahead, so no menu waits and none is cleared.
  ! holds "$screen" "$clear" || fail "the terminal was cleared"
  if [ "$out" != terminal ]; then
    # Three menus and nothing else, clear-screen codes least of all.
    [ "$(cat out.txt)" = "$menu"$'\n'"$menu"$'\n'"$menu" ] ||
      fail "standard output holds: $(head -c 300 out.txt | cat -A)"
  fi
  if [ "$err" = terminal ]; then
    holds "$screen" "$progress" || fail "no progress line on the terminal"
    holds "$screen" "$missing" || fail "no diagnostic on the terminal"
  else
    ! holds "$screen" "$progress" || fail "a progress line on the terminal"
    [ "$(cat err.txt)" = "$missing" ] ||
      fail "standard error holds: $(head -c 300 err.txt | cat -A)"
  fi
  [ "$failed" = "$before" ] && passed=$((passed + 1))
done

printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" = 0 ]
