#!/usr/bin/env bash
# tabfunc on a real terminal: run inside a detached tmux pane, typed at with
# send-keys, its screen read with capture-pane. After every option the screen
# must have been cleared (typed text and scroll-back gone) and show the menu
# at the top, with the diagnostics of that option just above it.
# Usage: terminal_test.sh PATH/TO/tabfunc    (needs tmux)
set -u
[ -x "${1:-}" ] || { echo "$0: ${1:-}: not an executable tabfunc" >&2; exit 2; }
tabfunc=$(realpath "$1")
command -v tmux >/dev/null || { echo "terminal_test: tmux is not installed"; exit 1; }
# A tmux server needs some terminal type even when no client is attached.
case "${TERM:-dumb}" in dumb | unknown) export TERM=xterm-256color ;; esac

work=$(mktemp -d "${TMPDIR:-/tmp}/tabfunc-terminal-XXXXXX")
# A server of its own, whose socket goes with the folder.
tmux_() { tmux -S "$work/tmux.socket" "$@"; }
trap 'tmux_ kill-server 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1

printf '3\n0 1\n1 3\n2 5\n' >a.txt
printf '4\n1 2\n2 2\n3 2\n4 2\n' >b.txt

menu=(
  "1 - Input name of file with meanings of the first function"
  "2 - Input name of file with meanings of the second function"
  "3 - Summarize functions"
  "4 - Multiply functions"
  "5 - Interpolate functions"
  "6 - Approximate functions"
  "7 - Exit"
)

# The program starts only once the pane's output is being recorded, so that
# every menu it writes is counted.
tmux_ -f /dev/null new-session -d -s tabfunc -x 100 -y 40 -c "$work" \
  "while [ ! -e go ]; do sleep 0.02; done; '$tabfunc'; echo \$? >status"
tmux_ pipe-pane -t tabfunc "cat >'$work/raw.log'"
touch go

passed=0
failed=0
screens=0

# The number of menus in the recording: each one complete means the program
# is waiting for the next word.
count_screens() {
  local rest n=0
  rest=$(cat raw.log 2>/dev/null)
  while [[ $rest == *"${menu[6]}"* ]]; do
    rest=${rest#*"${menu[6]}"}
    n=$((n + 1))
  done
  echo "$n"
}

wait_for_screen() {
  local want=$1
  for ((tries = 0; tries < 250; tries++)); do
    [ "$(count_screens)" -ge "$want" ] && return 0
    sleep 0.02
  done
  return 1
}

# step NAME KEYS [DIAGNOSTIC...]: types KEYS and Enter (no keys for the first
# screen), waits for the next menu, and compares the whole screen with the
# diagnostics followed by the menu and blank lines.
step() {
  local name=$1 keys=$2
  shift 2
  [ -n "$keys" ] && tmux_ send-keys -t tabfunc -l "$keys" && tmux_ send-keys -t tabfunc Enter
  screens=$((screens + 1))
  if ! wait_for_screen "$screens"; then
    printf 'FAIL %s: no menu within 5 s; screen:\n%s\n' \
      "$name" "$(tmux_ capture-pane -p -t tabfunc)"
    failed=$((failed + 1))
    return
  fi
  local want got history
  want=$(printf '%s\n' "$@" "${menu[@]}")
  # $(...) drops the blank rows below the menu, the rest of a cleared screen.
  got=$(tmux_ capture-pane -p -t tabfunc)
  history=$(tmux_ display-message -p -t tabfunc '#{history_size}')
  if [ "$got" != "$want" ]; then
    printf 'FAIL %s: screen:\n%s\n--- expected:\n%s\n' "$name" "$got" "$want"
    failed=$((failed + 1))
  elif [ "$history" != 0 ]; then
    printf 'FAIL %s: %s lines of scroll-back left\n' "$name" "$history"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
}

step "first menu" ""
step "missing file" "1 missing.txt" \
  "tabfunc: missing.txt: No such file or directory"
step "load the first table" "1 a.txt"
step "load the second table" "2 b.txt"
step "sum" "3 sum.txt"
step "product" "4 product.txt"
step "interpolated sum" "5 inter.txt"
step "fitted line" "6 line.txt"
step "ignored number" "9"
step "not a number" "abc" "tabfunc: abc: not a menu number"
step "unwritable result" "6 no/such/line.txt" \
  "tabfunc: no/such/line.txt: No such file or directory"

tmux_ send-keys -t tabfunc 7 Enter
for ((tries = 0; tries < 250; tries++)); do [ -e status ] && break; sleep 0.02; done
name="exit"
if [ "$(cat status 2>/dev/null)" = 0 ]; then
  passed=$((passed + 1))
else
  printf 'FAIL %s: exit status %s\n' "$name" "$(cat status 2>/dev/null || echo none)"
  failed=$((failed + 1))
fi

name="result files"
if [ "$(cat sum.txt)" = $'1 5\n2 7' ] && [ "$(cat product.txt)" = $'1 6\n2 10' ] &&
  [ "$(wc -l <inter.txt)" = 3 ] && [ "$(wc -l <line.txt)" = 2 ]; then
  passed=$((passed + 1))
else
  printf 'FAIL %s: the options typed at the terminal did not write them\n' "$name"
  failed=$((failed + 1))
fi

printf 'terminal: %d passed, %d failed\n' "$passed" "$failed"
[ "$failed" = 0 ]
