#!/usr/bin/env bash
# tabfunc on a real terminal: run inside a detached tmux pane, typed at with
# send-keys, its screen read with capture-pane. After every option the screen
# must have been cleared and show the menu at the top, with the diagnostics
# of that option just above it; the scroll-back from before the program stays.
# Line editing: arrow keys, history, Tab completion, a pasted line of several
# words; Ctrl-C at a file name; typing while a fit shows its progress; a
# window made narrow during a fit; Ctrl-C at the menu ends the program.
# Usage: terminal_test.sh PATH/TO/tabfunc    (needs tmux; a tabfunc built
# with libedit)
set -u
[ -x "${1:-}" ] || { echo "$0: ${1:-}: not an executable tabfunc" >&2; exit 2; }
tabfunc=$(realpath "$1")
command -v tmux >/dev/null || { echo "terminal_test: tmux is not installed"; exit 1; }
grep -q tabfunc-complete "$tabfunc" ||
  { echo "terminal_test: $tabfunc is built without line editing (libedit)"; exit 1; }
# A tmux server needs some terminal type even when no client is attached.
case "${TERM:-dumb}" in dumb | unknown) export TERM=xterm-256color ;; esac

work=$(mktemp -d "${TMPDIR:-/tmp}/tabfunc-terminal-XXXXXX")
# A server of its own, whose socket goes with the folder.
tmux_() { tmux -S "$work/tmux.socket" "$@"; }
trap 'tmux_ kill-server 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1

printf '3\n0 1\n1 3\n2 5\n' >a.txt
printf '4\n1 2\n2 2\n3 2\n4 2\n' >b.txt
mkdir tables
printf '4\n1 3\n2 3\n3 3\n4 3\n' >tables/c.txt
# A fit of 20,000 points takes a few seconds: long enough for its progress.
awk 'BEGIN { print 20000; for (i = 0; i < 20000; i++) print i, i % 7 }' >big.txt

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
# every menu it writes is counted. Earlier output fills the scroll-back. The
# shell only notes Ctrl-C (a trap, unlike ignoring it, leaves the program
# the default), and records how the program left the terminal.
# The program's process id goes to pid, for the fits below, which run the
# serial chain on one thread so that they last long enough to watch.
cat >pane.sh <<EOF
trap : INT
for i in \$(seq 60); do echo earlier \$i; done
while [ ! -e go ]; do sleep 0.02; done
TABFUNC_THREADS=1 sh -c 'echo \$\$ >pid; exec "\$0"' '$tabfunc'
echo \$? >status
stty -a >modes
sleep 60
EOF
tmux_ -f /dev/null new-session -d -s tabfunc -x 100 -y 40 -c "$work" "sh pane.sh"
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
  local want=$1 tries=${2:-250}
  for ((; tries > 0; tries--)); do
    [ "$(count_screens)" -ge "$want" ] && return 0
    sleep 0.02
  done
  return 1
}

screen() { tmux_ capture-pane -p -t tabfunc; }
type_() { tmux_ send-keys -t tabfunc -l "$1"; }
press() { tmux_ send-keys -t tabfunc "$@"; }
fail() {
  printf 'FAIL %s: %s\n' "$name" "$1"
  failed=$((failed + 1))
}

# expect NAME MENUS [DIAGNOSTIC...]: waits for MENUS more menus after what
# was typed, and compares the whole screen with the diagnostics followed by
# the menu and blank lines.
expect() {
  name=$1
  local more=$2
  shift 2
  screens=$((screens + more))
  if ! wait_for_screen "$screens" 1500; then
    fail "no menu within 30 s; screen:"$'\n'"$(screen)"
    return
  fi
  local want got
  want=$(printf '%s\n' "$@" "${menu[@]}")
  # $(...) drops the blank rows below the menu, the rest of a cleared screen.
  got=$(screen)
  if [ "$got" != "$want" ]; then
    fail "screen:"$'\n'"$got"$'\n'"--- expected:"$'\n'"$want"
  else
    passed=$((passed + 1))
  fi
}

# step NAME KEYS [DIAGNOSTIC...]: types KEYS and Enter, then expects one menu.
step() {
  local step_name=$1 keys=$2
  shift 2
  type_ "$keys"
  press Enter
  expect "$step_name" 1 "$@"
}

# Waits until the line editor has echoed TEXT and the Enter after it.
wait_for_echo() {
  for ((tries = 0; tries < 1000; tries++)); do
    # The dot keeps the line end that $(...) would drop.
    [[ $(tail -c 20 raw.log; echo .) == *"$1"$'\r\n.' ]] && return 0
    sleep 0.002
  done
  return 1
}

# Starts the fit, option 6, and holds the program still until its progress
# line is due, then lets it draw the line and holds it again: the fit lasts
# long enough for what follows however fast the machine.
start_held_fit() {
  press 6 Enter
  # As soon as the fit starts.
  wait_for_echo 6
  kill -STOP "$(cat pid)"
  sleep 1.2
  kill -CONT "$(cat pid)"
  wait_for_progress
  local shown=$?
  kill -STOP "$(cat pid)"
  return $shown
}

# Waits until the screen shows the fit's progress line.
wait_for_progress() {
  for ((tries = 0; tries < 1500; tries++)); do
    screen | grep -q '^tabfunc: fit: ' && return 0
    sleep 0.02
  done
  return 1
}

expect "first menu" 1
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

# Line editing: the arrows move in the line, the up arrow recalls it.
type_ "1 missng.txt"
press Left Left Left Left Left Left
type_ i
press Enter
expect "arrow keys" 1 "tabfunc: missing.txt: No such file or directory"
press Up Enter
expect "history" 1 "tabfunc: missing.txt: No such file or directory"
# Tab completes a file name, and a folder with its /.
type_ "1 a."
press Tab Enter
expect "Tab completes a file" 1
type_ "2 tab"
press Tab Tab Enter
expect "Tab completes a folder, then a file in it" 1
# A pasted line of several words runs each option in turn.
tmux_ set-buffer "3 sum.txt 4 product.txt 5 inter.txt"$'\n'
tmux_ paste-buffer -t tabfunc
expect "a pasted line of three options" 3
name="the options of the pasted line"
[ "$(cat sum.txt)" = $'1 6\n2 8' ] && [ "$(cat product.txt)" = $'1 9\n2 15' ] &&
  [ "$(wc -l <inter.txt)" = 3 ] && passed=$((passed + 1)) ||
  fail "sum.txt holds $(cat sum.txt), product.txt $(cat product.txt)"

# Ctrl-C at a file name cancels the option: no file, no slot changed.
step "load another first table" "1 b.txt"
cp sum.txt sum.before
type_ 3
press Enter
# Once the 3 is read and the sum formed, the name is awaited.
wait_for_echo 3
sleep 0.2
press C-c
expect "Ctrl-C at a file name" 1 "tabfunc: sum: interrupted"
step "the sum is still the one before" "5 inter2.txt"
name="Ctrl-C at a file name changes nothing"
cmp -s sum.txt sum.before && cmp -s inter.txt inter2.txt &&
  passed=$((passed + 1)) || fail "the sum or its slot changed"

# A name typed while a fit shows its progress is neither wiped nor lost: it
# is not echoed onto the progress line, and shows again when it is read.
step "load a large first table" "1 big.txt"
step "load a large second table" "2 big.txt"
step "their product" "4 big-product.txt"
name="typing during a fit"
if start_held_fit; then
  type_ "typed.txt"
  sleep 0.3
  screen | grep -q typed && fail "the typed name shows on the progress line" ||
    passed=$((passed + 1))
  kill -CONT "$(cat pid)"
  press Enter
else
  kill -CONT "$(cat pid)"
  fail "no progress line; screen:"$'\n'"$(screen)"
fi
expect "the fit written to the typed name" 1
name="the typed name is used once"
[ "$(wc -l <typed.txt 2>/dev/null)" = 20000 ] && [ ! -e typed.txttyped.txt ] &&
  [[ $(tail -c 300 raw.log) == *typed.txt* ]] && passed=$((passed + 1)) ||
  fail "typed.txt has $(wc -l <typed.txt 2>/dev/null) lines; files: $(echo *)"

# A window made narrow during a fit: the progress line, drawn at 100
# columns and wrapped by the narrower window, keeps to one row once redrawn.
name="a window resized to 20 columns during a fit"
if start_held_fit; then
  tmux_ resize-window -t tabfunc -x 20
  # Held past the time of the next redraw, so that the fit's next poll
  # redraws at once.
  sleep 0.3
  kill -CONT "$(cat pid)"
  sleep 0.05
  kill -STOP "$(cat pid)"
  rows=$(screen | grep -c 'tabfunc: fit')
  row=$(screen | grep 'tabfunc: fit')
  after=$(screen | sed -n '/tabfunc: fit/,$p' | grep -c .)
  [ "$rows" = 1 ] && [ "${#row}" -le 20 ] && [ "$after" = 1 ] &&
    passed=$((passed + 1)) ||
    fail "progress rows:"$'\n'"$(screen | sed -n '/^6$/,$p')"
fi
# A name typed ahead, then Ctrl-C (sent while held, so that it comes
# before the fit ends): the fit is abandoned, and the name goes with it.
type_ "ahead.txt"
press Enter
sleep 0.1
kill -INT "$(cat pid)"
tmux_ resize-window -t tabfunc -x 100
kill -CONT "$(cat pid)"
expect "the fit abandoned with the name typed ahead" 1 \
  "tabfunc: ahead.txt: interrupted"
step "the next word is a menu number" "9"
name="an abandoned fit writes nothing"
[ ! -e ahead.txt ] && passed=$((passed + 1)) || fail "ahead.txt was written"

# Ctrl-C at the menu ends the program, with the terminal as it was.
press C-c
for ((tries = 0; tries < 250; tries++)); do [ -e modes ] && break; sleep 0.02; done
name="Ctrl-C at the menu"
[ "$(cat status 2>/dev/null)" = 130 ] && passed=$((passed + 1)) ||
  fail "exit status $(cat status 2>/dev/null || echo none)"
name="the terminal's modes after the program"
grep -qw echo modes && grep -qw icanon modes && passed=$((passed + 1)) ||
  fail "stty -a: $(cat modes 2>/dev/null)"

name="the scroll-back is kept"
tmux_ capture-pane -p -S - -t tabfunc | grep -qx "earlier 60" &&
  ! grep -q $'\e\[3J' raw.log && passed=$((passed + 1)) ||
  fail "the earlier output is gone from the scroll-back"

name="result files"
if [ "$(wc -l <line.txt)" = 2 ] && [ "$(wc -l <big-product.txt)" = 20000 ]; then
  passed=$((passed + 1))
else
  fail "the options typed at the terminal did not write them"
fi

printf 'terminal: %d passed, %d failed\n' "$passed" "$failed"
[ "$failed" = 0 ]
