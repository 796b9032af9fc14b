#!/usr/bin/env bash
# tabfunc on a real terminal: run inside a detached tmux pane, typed at with
# send-keys, its screen read with capture-pane. After every option the screen
# must have been cleared and show, from the top, the diagnostics and
# confirmations since the user last waited, the menu and its prompt; the
# scroll-back from before the program stays. Line editing: prompts, arrow
# keys, Ctrl-Left, Ctrl-L, history kept between runs, Tab completion (~/, a
# list in columns, 201 names, names with spaces), a pasted line of several
# words; Ctrl-C at a file name and at the menu; typing while a fit shows its
# progress; a window made narrow during a fit; Ctrl-D ends the program on a
# line of its own.
# Usage: terminal_test.sh PATH/TO/tabfunc    (needs tmux; a tabfunc built
# with libedit). Exit status 77 (skipped) where either is missing.
set -u
shopt -s extglob
[ -x "${1:-}" ] || { echo "$0: ${1:-}: not an executable tabfunc" >&2; exit 2; }
tabfunc=$(realpath "$1")
command -v tmux >/dev/null || { echo "skipped: tmux is not installed"; exit 77; }
grep -q tabfunc-complete "$tabfunc" ||
  { echo "skipped: $tabfunc is built without line editing (libedit)"; exit 77; }
# A tmux server needs some terminal type even when no client is attached.
case "${TERM:-dumb}" in dumb | unknown) export TERM=xterm-256color ;; esac

. "$(dirname "$0")/lib.sh"
work_folder terminal
# The tmux server and all it runs end with the test, even one killed.
guard_processes
# A server of its own, whose socket goes with the folder.
tmux_() { tmux -S "$work/tmux.socket" "$@"; }
at_cleanup 'tmux_ kill-server 2>/dev/null'
cd "$work" || exit 1

printf '3\n0 1\n1 3\n2 5\n' >a.txt
printf '4\n1 2\n2 2\n3 2\n4 2\n' >b.txt
mkdir tables
printf '4\n1 3\n2 3\n3 3\n4 3\n' >tables/c.txt
# A fit of 20,000 points of a periodic signal times ones takes a few
# seconds on one thread (a sum that keeps crossing zero runs the chain):
# long enough for its progress.
awk 'BEGIN { print 20000
  for (i = 0; i < 20000; i++) print i, cos(6.283185307179586 * i / 100) }' >big.txt
awk 'BEGIN { print 20000; for (i = 0; i < 20000; i++) print i, 1 }' >ones.txt
# A home of the test's own, for ~/ and the history, which holds a line of
# an earlier run (in the line editor's own form, a space as \040).
mkdir home state state/tabfunc
printf '_HiStOrY_V2_\n1\\040earlier.txt\n' >state/tabfunc/history
printf '2\n0 1\n1 1\n' >home/tilde.txt
# More names than a Tab lists, and names a word cannot hold.
mkdir many spaced
for i in $(seq -w 201); do : >"many/n$i.txt"; done
: >"spaced/x1.txt"
: >"spaced/x2.txt"
: >"spaced/x y.txt"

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
# The program's process id goes to pid, for the fits below, which run on
# one thread so that they last long enough to watch.
cat >pane.sh <<EOF
trap : INT
export HOME='$work/home' XDG_STATE_HOME='$work/state'
for i in \$(seq 60); do echo earlier \$i; done
while [ ! -e go ]; do sleep 0.02; done
TABFUNC_THREADS=1 sh -c 'echo \$\$ >pid; exec "\$0"' '$tabfunc'
echo \$? >status
echo after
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

# The line below the menu: its prompt and what is typed after it.
prompt_line="choice:"

# expect NAME MENUS [LINE...]: waits for MENUS more menus after what was
# typed, and compares the whole screen with the diagnostics and
# confirmations followed by the menu, its prompt line and blank lines.
expect() {
  name=$1
  local more=$2
  shift 2
  screens=$((screens + more))
  if ! wait_for_screen "$screens" 1500; then
    fail "no menu within 30 s; screen:"$'\n'"$(screen)"
    return
  fi
  # The prompt comes just after the menu.
  sleep 0.05
  local want got
  want=$(printf '%s\n' "$@" "${menu[@]}" "$prompt_line")
  # $(...) drops the blank rows below the menu, the rest of a cleared screen;
  # a line longer than the pane (a long path) is compared whole, unwrapped.
  got=$(tmux_ capture-pane -p -J -t tabfunc | sed 's/ *$//')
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
press Up Enter
expect "a line of an earlier run recalled" 1 \
  "tabfunc: earlier.txt: No such file or directory"
step "missing file" "1 missing.txt" \
  "tabfunc: missing.txt: No such file or directory"
step "load the first table" "1 a.txt" "loaded a.txt: 3 points"
step "load the second table" "2 b.txt" "loaded b.txt: 4 points"
step "sum" "3 sum.txt" "wrote sum.txt: 2 points"
step "product" "4 product.txt" "wrote product.txt: 2 points"
step "interpolated sum" "5 inter.txt" "wrote inter.txt: 3 points"
step "fitted line" "6 line.txt" "wrote line.txt: 2 points"
step "ignored number" "9"
step "not a number" "abc" \
  "tabfunc: abc: not a menu number; choose 1 to 7; 7 ends tabfunc"
step "quit is hinted" "quit" \
  "tabfunc: quit: not a menu number; 7 (or Ctrl-D) ends tabfunc"
step "unwritable result" "6 no/such/line.txt" \
  "tabfunc: no/such/line.txt: No such file or directory"

# Every error of a pasted line stays on the screen, oldest first.
tmux_ set-buffer "1 firts.txt 2 b.txt"$'\n'
tmux_ paste-buffer -t tabfunc
expect "a pasted line keeps both diagnostics" 2 \
  "tabfunc: firts.txt: No such file or directory" "loaded b.txt: 4 points"

# A prompt says what each line is for.
name="the prompt for a file name"
type_ 1
press Enter
wait_for_echo 1
sleep 0.1
[ "$(screen | grep . | tail -n 2)" = $'choice: 1\nfirst table:' ] &&
  passed=$((passed + 1)) || fail "screen:"$'\n'"$(screen)"
step "the name after its prompt" "a.txt" "loaded a.txt: 3 points"

# Line editing: the arrows move in the line, the up arrow recalls it.
type_ "1 missng.txt"
press Left Left Left Left Left Left
type_ i
press Enter
expect "arrow keys" 1 "tabfunc: missing.txt: No such file or directory"
press Up Enter
expect "history" 1 "tabfunc: missing.txt: No such file or directory"
# Ctrl-Left moves back by a word, Ctrl-Right on by one.
type_ "a.txt b.txt"
press C-Left C-Left
type_ "1 "
press C-Right
type_ " 2"
press Enter
expect "Ctrl-Left and Ctrl-Right" 2 "loaded a.txt: 3 points" \
  "loaded b.txt: 4 points"
# Ctrl-L draws the screen again, the line being typed below it.
type_ "9 abc"
press C-l
prompt_line="choice: 9 abc"
expect "Ctrl-L" 1 "loaded a.txt: 3 points" "loaded b.txt: 4 points"
prompt_line="choice:"
press C-a C-k
step "the line after Ctrl-L" "9"
# Tab completes a file name, and a folder with its /.
type_ "1 a."
press Tab Enter
expect "Tab completes a file" 1 "loaded a.txt: 3 points"
type_ "2 tab"
press Tab Tab Enter
expect "Tab completes a folder, then a file in it" 1 \
  "loaded tables/c.txt: 4 points"
type_ "1 ~/til"
press Tab Enter
expect "Tab expands ~/" 1 "loaded $work/home/tilde.txt: 2 points"
step "load the first table again" "1 a.txt" "loaded a.txt: 3 points"
# 201 names: 200 listed in columns, down then across, and the rest counted.
name="Tab lists 200 names in columns and counts the rest"
type_ "1 many/n"
press Tab
for ((tries = 0; tries < 250; tries++)); do
  screen | grep -qx '(1 more)' && break
  sleep 0.02
done
list=$(screen)
first_row=$(grep -m 1 '^n001' <<<"$list")
# 100 columns take 10 names of 8 characters and 2 spaces: 20 rows.
[[ $first_row == "n001.txt  n021.txt  n041.txt"* ]] &&
  [ "$(grep -c '^n0' <<<"$list")" = 20 ] && grep -qx '(1 more)' <<<"$list" &&
  ! grep -q n201 <<<"$list" && passed=$((passed + 1)) ||
  fail "screen:"$'\n'"$list"
press C-a C-k
type_ 9
press Enter
screens=$((screens + 1))
wait_for_screen "$screens"
name="Tab tells of names with whitespace"
type_ "1 spaced/x"
press Tab
sleep 0.3
list=$(screen)
grep -q '^x1.txt  x2.txt$' <<<"$list" && grep -q 'hold whitespace' <<<"$list" &&
  grep -qx '"x y.txt"' <<<"$list" && passed=$((passed + 1)) ||
  fail "screen:"$'\n'"$list"
press C-a C-k
step "the line after the list" "9"
# A pasted line of several words runs each option in turn.
tmux_ set-buffer "3 sum.txt 4 product.txt 5 inter.txt"$'\n'
tmux_ paste-buffer -t tabfunc
expect "a pasted line of three options" 3 "wrote sum.txt: 2 points" \
  "wrote product.txt: 2 points" "wrote inter.txt: 3 points"
name="the options of the pasted line"
[ "$(cat sum.txt)" = $'1 6\n2 8' ] && [ "$(cat product.txt)" = $'1 9\n2 15' ] &&
  [ "$(wc -l <inter.txt)" = 3 ] && passed=$((passed + 1)) ||
  fail "sum.txt holds $(cat sum.txt), product.txt $(cat product.txt)"

# Ctrl-C at a file name cancels the option: no file, no slot changed.
step "load another first table" "1 b.txt" "loaded b.txt: 4 points"
cp sum.txt sum.before
type_ 3
press Enter
# Once the 3 is read and the sum formed, the name is awaited.
wait_for_echo 3
sleep 0.2
press C-c
expect "Ctrl-C at a file name" 1 "tabfunc: sum: interrupted"
step "the sum is still the one before" "5 inter2.txt" \
  "wrote inter2.txt: 3 points"
name="Ctrl-C at a file name changes nothing"
cmp -s sum.txt sum.before && cmp -s inter.txt inter2.txt &&
  passed=$((passed + 1)) || fail "the sum or its slot changed"

# A name typed while a fit shows its progress is neither wiped nor lost: it
# is not echoed onto the progress line, and shows again when it is read.
step "load a large first table" "1 big.txt" "loaded big.txt: 20000 points"
step "load a large second table" "2 ones.txt" "loaded ones.txt: 20000 points"
step "their product" "4 big-product.txt" \
  "wrote big-product.txt: 20000 points"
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
expect "the fit written to the typed name" 1 "wrote typed.txt: 20000 points"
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

# Ctrl-C at the menu drops the line typed; the program and its tables stay,
# and it tells once how to end it.
type_ "4 lost.txt"
press C-c
expect "Ctrl-C at the menu" 1 "tabfunc: interrupted: 7 or Ctrl-D ends tabfunc"
type_ "5"
press C-c
expect "Ctrl-C at the menu again" 1
step "the tables after Ctrl-C at the menu" "5 inter3.txt" \
  "wrote inter3.txt: 3 points"
name="Ctrl-C at the menu keeps the tables"
[ ! -e lost.txt ] && cmp -s inter.txt inter3.txt && passed=$((passed + 1)) ||
  fail "lost.txt written, or the sum changed"

# Ctrl-D on an empty line ends the program on a line of its own, with the
# terminal as it was.
press C-d
for ((tries = 0; tries < 250; tries++)); do [ -e modes ] && break; sleep 0.02; done
name="Ctrl-D at the menu"
[ "$(cat status 2>/dev/null)" = 0 ] && passed=$((passed + 1)) ||
  fail "exit status $(cat status 2>/dev/null || echo none)"
name="the shell's output after Ctrl-D"
# The terminal may echo the key as ^D; what follows is on a line of its own.
[[ $(screen | grep . | tail -n 2) == $'choice:'?(' ^D')$'\nafter' ]] &&
  passed=$((passed + 1)) || fail "screen:"$'\n'"$(screen)"
name="the terminal's modes after the program"
grep -qw echo modes && grep -qw icanon modes && passed=$((passed + 1)) ||
  fail "stty -a: $(cat modes 2>/dev/null)"
name="the history is kept for the next run"
grep -q 'missing' state/tabfunc/history 2>/dev/null &&
  grep -q 'earlier' state/tabfunc/history &&
  [ "$(wc -l <state/tabfunc/history)" -le 501 ] && passed=$((passed + 1)) ||
  fail "history: $(head -c 300 state/tabfunc/history 2>&1)"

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
