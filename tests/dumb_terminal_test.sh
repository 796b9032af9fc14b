#!/usr/bin/env bash
# tabfunc on a terminal that takes no escape sequences: with TERM unset or
# "dumb" nothing it writes to the terminal holds an escape character (no
# clearing, no progress line, none from the line editor), while the menu and
# the diagnostics still show; with TERM=xterm-256color the same session draws
# its progress line, so the session is one that would send them.
# Usage: dumb_terminal_test.sh PATH/TO/tabfunc PATH/TO/pty_run
# Exit status 77 (skipped) where no pseudo-terminal can be had.
set -u
[ -x "${1:-}" ] || { echo "$0: ${1:-}: not an executable tabfunc" >&2; exit 2; }
[ -x "${2:-}" ] || { echo "$0: ${2:-}: not an executable pty_run" >&2; exit 2; }
tabfunc=$(realpath "$1")
pty_run=$(realpath "$2")
. "$(dirname "$0")/lib.sh"
work_folder dumb
# Its background programs end with it, even when it is killed.
guard_processes
cd "$work" || exit 1
# The line editor's history goes to the test's own folder.
export HOME="$work" XDG_STATE_HOME="$work/state"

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

# NAME|TERM ("-" for unset)|whether escape sequences are due
cases=(
  "TERM=dumb|dumb|no"
  "TERM unset|-|no"
  "TERM empty||no"
  "TERM=xterm-256color|xterm-256color|yes"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name term due <<<"$row"
  rm -f slow screen.txt
  mkfifo slow
  # A load that lasts more than a second: long enough for a progress line.
  { printf '2\n0 1\n'; sleep 1.3; printf '1 2\n'; } >slow &
  writer=$!
  if [ "$term" = - ]; then
    environment=(env -u TERM)
  else
    environment=(env "TERM=$term")
  fi
  timeout -k 5 60 "${environment[@]}" "$pty_run" --type $'1 slow\n1 missing\n7\n' \
    --screen screen.txt -- "$tabfunc"
  status=$?
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  before=$failed
  [ "$status" = 0 ] || fail "exit status $status"
  screen=$(cat screen.txt)
  [[ $screen == *"7 - Exit"* && $screen == *"tabfunc: missing: No such file or directory"* ]] ||
    fail "no menu or no diagnostic: $(head -c 400 screen.txt | cat -A)"
  if [ "$due" = yes ]; then
    [[ $screen == *$'\e'* ]] || fail "no escape sequence: the session would not show one"
  else
    [[ $screen != *$'\e'* ]] ||
      fail "an escape sequence: $(grep -a $'\e' screen.txt | head -c 300 | cat -A)"
  fi
  [ "$failed" = "$before" ] && passed=$((passed + 1))
done

printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" = 0 ]
