#!/usr/bin/env bash
# tabfunc on a real terminal: run inside a detached tmux pane, typed at with
# send-keys, its screen read with capture-pane. After every option the screen
# must have been cleared and show, from the top, the diagnostics and
# confirmations since the user last waited, the menu and its prompt; the
# scroll-back from before the program stays. Line editing: prompts, arrow
# keys, Ctrl-Left, Ctrl-L, history kept between runs, Tab completion (~/, a
# list in columns, 201 names, names with spaces), a pasted line of several
# words, several lines pasted at once (each after its own prompt); Ctrl-C at
# a file name and at the menu; typing while a fit shows its progress; a
# window made narrow during a fit; Ctrl-D ends the program on a line of its
# own. The mistakes caught at the terminal: a result over a
# table file loaded, a menu number where a name is asked, a number outside
# the menu, an option that cannot run, ~/ typed, a long Tab list, a name
# typed ahead of Ctrl-C, files of other forms; what the slots hold, the
# ranges of tables that share no point, the fitted line, the progress line's
# numbers at 20 columns. In sessions of their own: the arguments' warnings
# and -h, Ctrl-D at a name, the history kept when the terminal hangs up,
# non-ASCII typing under LC_ALL=C.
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
# A fit of 40,000 points of a periodic signal times ones takes a few
# seconds on one thread (a sum that keeps crossing zero runs the chain):
# long enough for its progress.
awk 'BEGIN { print 40000
  for (i = 0; i < 40000; i++) print i, cos(6.283185307179586 * i / 100) }' >big.txt
awk 'BEGIN { print 40000; for (i = 0; i < 40000; i++) print i, 1 }' >ones.txt
# A home of the test's own, for ~/ and the history, which holds a line of
# an earlier run (in the line editor's own form, a space as \040).
mkdir home state state/tabfunc
printf '_HiStOrY_V2_\n1\\040earlier.txt\n' >state/tabfunc/history
printf '2\n0 1\n1 1\n' >home/tilde.txt
# More names than a Tab lists, and names a word cannot hold.
mkdir many spaced long
for i in $(seq -w 201); do : >"many/n$i.txt"; done
# Names too long for more than one a row: a list taller than the window.
for i in $(seq -w 100); do : >"long/$(printf 'l%.0s' {1..56})$i.txt"; done
cp b.txt mine.txt
# Tables that share no whole-number point with a.txt.
printf '3\n0.5 1\n1.5 1\n2.5 1\n' >half.txt
# Files of other forms than a table file.
printf '# x y\n3\n0 1\n1 3\n2 5\n' >comment.txt
printf 'x,y\n0,1\n1,3\n' >csv.txt
printf '2\n0;20,25\n1;21,5\n' >semicolons.txt
gzip -c a.txt >packed.gz
head -c 64 "$tabfunc" >program.bin
printf '2\n0 1\n1 1\n' >ñ.txt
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
  # What the slots hold is compared by the rows about it alone.
  got=$(tmux_ capture-pane -p -J -t tabfunc | sed 's/ *$//' |
    grep -v '^first: .* · product: ')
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

# Starts the fit, option 6, and once its progress line shows holds the
# program still, for what follows. Not before: the fit times its first
# windows to choose how it runs, and a window held still would choose the
# slower way.
start_held_fit() {
  press 6 Enter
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

# slots NAME LINE: the line above the menu that tells what the slots hold.
slots() {
  name=$1
  local got
  got=$(tmux_ capture-pane -p -J -t tabfunc | grep '^first: ')
  [ "$got" = "$2" ] && passed=$((passed + 1)) || fail "slots: $got"
}

# The prompt line as typed so far, once it shows TEXT.
wait_for_prompt() {
  for ((tries = 0; tries < 500; tries++)); do
    [[ $(screen | grep . | tail -n 1) == "$1"* ]] && return 0
    sleep 0.02
  done
  return 1
}

# asked NAME KEYS QUESTION: types KEYS and Enter; the prompt line must then
# ask QUESTION.
asked() {
  name=$1
  type_ "$2"
  press Enter
  wait_for_prompt "$3" && passed=$((passed + 1)) || fail "screen:"$'\n'"$(screen)"
}

# short SESSION ENVIRONMENT ARGUMENTS: tabfunc in a session of its own, in
# the work folder, with a home and a state folder of its own; SESSION.ended
# tells that it has ended (and written its history).
short() {
  local session=$1 environment=$2 arguments=$3
  mkdir -p "$session-state"
  tmux_ new-session -d -s "$session" -x 100 -y 40 -c "$work" \
    "export HOME='$work/home' XDG_STATE_HOME='$work/$session-state' $environment
    '$tabfunc' $arguments; : >$session.ended; sleep 60"
}
# Ends the session's program with 7, and waits until it has ended: nothing
# of it may still write into the folder when the folder is removed.
short_end() {
  tmux_ send-keys -t "$1" 7 Enter
  for ((tries = 0; tries < 250; tries++)); do
    [ -e "$1.ended" ] && return 0
    sleep 0.02
  done
}
short_screen() { tmux_ capture-pane -p -J -t "$1" | sed 's/ *$//'; }
# Waits until the session's screen holds the line LINE.
wait_short() {
  for ((tries = 0; tries < 500; tries++)); do
    short_screen "$1" | grep -qxF -- "$2" && return 0
    sleep 0.02
  done
  return 1
}
# short_type SESSION LINE: once the session shows its first menu, types
# LINE and Enter; where no menu comes, the row fails.
short_type() {
  if ! wait_short "$1" "choice:"; then
    fail "no menu; screen:"$'\n'"$(short_screen "$1")"
    return 1
  fi
  tmux_ send-keys -t "$1" -l "$2"
  tmux_ send-keys -t "$1" Enter
}

expect "first menu" 1
press Up Enter
expect "a line of an earlier run recalled" 1 \
  "tabfunc: earlier.txt: No such file or directory"
step "missing file" "1 missing.txt" \
  "tabfunc: missing.txt: No such file or directory"
# An option that cannot run says so at once and asks for no name; a name
# typed on its line goes with it.
step "an option that cannot run asks for no name" "3" \
  "tabfunc: sum: no tables: choose options 1 and 2 first"
step "an option that cannot run takes the name on its line" "5 inter.txt" \
  "tabfunc: inter.txt: no sum to interpolate: choose option 3 first"
# A menu number typed where a file name is asked for.
type_ 1
press Enter
wait_for_prompt "first table:"
step "a menu number for a table file" "2" \
  "tabfunc: 2: no such file; the option asks for a file name (Ctrl-C cancels it)"
step "load the first table" "1 a.txt" "loaded a.txt: 3 points"
step "load the second table" "2 b.txt" "loaded b.txt: 4 points"
type_ 3
press Enter
wait_for_prompt "sum to:"
asked "a menu number for a result file is asked about" 7 \
  'write the sum to a new file named "7"? [y/N]'
step "a menu number for a result file, not confirmed" "n" \
  "tabfunc: 7: not written"
name="no file named 7"
[ ! -e 7 ] && passed=$((passed + 1)) || fail "7 was written"
# A result over a table file loaded in this run, by any path to it.
step "load a table file to write over" "2 mine.txt" "loaded mine.txt: 4 points"
asked "a result over a loaded table file is asked about" "3 mine.txt" \
  "mine.txt holds the second table: replace it? [y/N]"
press Enter
expect "a result over a loaded table file, not confirmed" 1 \
  "tabfunc: mine.txt: not written"
name="the table file not confirmed is kept"
cmp -s mine.txt b.txt && passed=$((passed + 1)) || fail "mine.txt: $(cat mine.txt)"
asked "a result over a loaded table file by another path is asked about" \
  "3 ./mine.txt" "./mine.txt holds the second table: replace it? [y/N]"
step "a result over a loaded table file, confirmed" "y" \
  "wrote ./mine.txt: 2 points"
name="the table file confirmed is replaced"
[ "$(cat mine.txt)" = $'1 5\n2 7' ] && passed=$((passed + 1)) ||
  fail "mine.txt: $(cat mine.txt)"
step "load the second table again" "2 b.txt" "loaded b.txt: 4 points"
step "sum" "3 sum.txt" "wrote sum.txt: 2 points"
step "product" "4 product.txt" "wrote product.txt: 2 points"
step "interpolated sum" "5 inter.txt" "wrote inter.txt: 3 points"
step "fitted line" "6 line.txt" "wrote line.txt: 2 points; y = 4·x + 2"
slots "what the slots hold" \
  "first: a.txt, 3 points, x 0…2 · second: b.txt, 4 points, x 1…4 · sum: 2 points · product: 2 points"
step "a number outside the menu" "8" \
  "tabfunc: 8: choose 1 to 7; 7 ends tabfunc"
type_ "61 a.txt"
press Enter
expect "a number outside the menu before a name" 2 \
  "tabfunc: 61: choose 1 to 7; 7 ends tabfunc" \
  "tabfunc: a.txt: not a menu number; choose 1 to 7; 7 ends tabfunc"
step "load a table that shares no grid point" "1 half.txt" \
  "tabfunc: half.txt: the sum and the product expect whole-number abscissae one apart" \
  "loaded half.txt: 3 points"
step "no common grid point names both ranges" "3 s.txt" \
  "tabfunc: s.txt: no common grid point: first table x 0.5 to 2.5, second table x 1 to 4"
slots "the slots after a sum that could not be formed" \
  "first: half.txt, 3 points, x 0.5…2.5 · second: b.txt, 4 points, x 1…4 · sum: 2 points · product: 2 points"
step "load the first table once more" "1 a.txt" "loaded a.txt: 3 points"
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
step "the line after Ctrl-L" "9" "tabfunc: 9: choose 1 to 7; 7 ends tabfunc"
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
step "~/ typed is expanded too" "1 ~/tilde.txt" \
  "loaded $work/home/tilde.txt: 2 points"
step "load the first table again" "1 a.txt" "loaded a.txt: 3 points"
# tab_list KEYS PATTERN: types KEYS and Tab, and waits up to 5 s for a line
# of the screen that PATTERN (grep -E) fits.
tab_list() {
  type_ "$1"
  press Tab
  for ((tries = 0; tries < 250; tries++)); do
    screen | grep -qE -- "$2" && return 0
    sleep 0.02
  done
}
# 201 names: 200 listed in columns, down then across, and the rest counted.
name="Tab lists 200 names in columns and counts the rest"
tab_list "1 many/n" '^\(1 more\)$'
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
# A list taller than the window is shown only when asked for.
name="a list taller than the window asks first"
long_name=$(printf 'l%.0s' {1..56})
tab_list "1 long/$long_name" 'Display all 100 names\? \(y or n\)'
screen | grep -q 'Display all 100 names? (y or n)$' &&
  ! screen | grep -q "^$long_name" && passed=$((passed + 1)) ||
  fail "screen:"$'\n'"$(screen)"
press n
name="a list not asked for is not shown"
sleep 0.3
! screen | grep -q "^$long_name" &&
  [[ $(screen | grep . | tail -n 1) == "choice: 1 long/$long_name" ]] &&
  passed=$((passed + 1)) || fail "screen:"$'\n'"$(screen)"
press Tab
sleep 0.3
press y
name="a list asked for is shown whole"
for ((tries = 0; tries < 250; tries++)); do
  screen | grep -q "${long_name}100.txt" && break
  sleep 0.02
done
[ "$(tmux_ capture-pane -p -S - -t tabfunc | grep -c "^$long_name")" -ge 100 ] &&
  ! screen | grep -q 'more)$' && passed=$((passed + 1)) ||
  fail "screen:"$'\n'"$(screen)"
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
step "the line after the list" "9" "tabfunc: 9: choose 1 to 7; 7 ends tabfunc"
# A pasted line of several words runs each option in turn.
tmux_ set-buffer "3 sum.txt 4 product.txt 5 inter.txt"$'\n'
tmux_ paste-buffer -t tabfunc
expect "a pasted line of three options" 3 "wrote sum.txt: 2 points" \
  "wrote product.txt: 2 points" "wrote inter.txt: 3 points"
name="the options of the pasted line"
[ "$(cat sum.txt)" = $'1 6\n2 8' ] && [ "$(cat product.txt)" = $'1 9\n2 15' ] &&
  [ "$(wc -l <inter.txt)" = 3 ] && passed=$((passed + 1)) ||
  fail "sum.txt holds $(cat sum.txt), product.txt $(cat product.txt)"

# Several lines pasted at once: each shows after the prompt it is read for,
# below what the line before it did, and no menu between them is cleared.
tmux_ set-buffer "1"$'\n'"missing.txt"$'\n'"4 pasted-product.txt"$'\n'"3"$'\n'
tmux_ paste-buffer -t tabfunc
name="pasted lines, each after its prompt below the line before"
screens=$((screens + 2))
if wait_for_screen "$screens" 1500 && wait_for_prompt "sum to:"; then
  want=$(printf '%s\n' "choice: 1" "first table: missing.txt" \
    "tabfunc: missing.txt: No such file or directory" "${menu[@]}" \
    "choice: 4 pasted-product.txt" "wrote pasted-product.txt: 2 points" \
    "${menu[@]}" "choice: 3" "sum to:")
  got=$(tmux_ capture-pane -p -J -t tabfunc | sed 's/ *$//' | grep . |
    grep -v '^first: .* · product: ' | tail -n "$(wc -l <<<"$want")")
  [ "$got" = "$want" ] && passed=$((passed + 1)) ||
    fail "screen:"$'\n'"$got"$'\n'"--- expected:"$'\n'"$want"
else
  fail "no sum's name asked; screen:"$'\n'"$(screen)"
fi
step "the sum's name after the pasted lines" "pasted-sum.txt" \
  "tabfunc: missing.txt: No such file or directory" \
  "wrote pasted-product.txt: 2 points" "wrote pasted-sum.txt: 2 points"

# Files of other forms than a table file are told what they are.
tmux_ set-buffer "1 comment.txt 1 csv.txt 1 semicolons.txt 1 packed.gz 1 program.bin"$'\n'
tmux_ paste-buffer -t tabfunc
expect "files of other forms" 5 \
  'tabfunc: comment.txt: point count "#" is not a whole number; a table file has no comment lines' \
  'tabfunc: csv.txt: point count "x,y" is not a whole number; a table file starts with its point count, with no header line; numbers are separated by spaces, not commas' \
  'tabfunc: semicolons.txt: "0;20,25" is not a number; numbers are separated by spaces, not semicolons; numbers take a decimal point, not a comma' \
  "tabfunc: packed.gz: a gzip file, not a table file" \
  "tabfunc: program.bin: a binary file, not a table file"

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
step "load a large first table" "1 big.txt" "loaded big.txt: 40000 points"
step "load a large second table" "2 ones.txt" "loaded ones.txt: 40000 points"
step "their product" "4 big-product.txt" \
  "wrote big-product.txt: 40000 points"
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
expect "the fit written to the typed name" 1 \
  "wrote typed.txt: 40000 points; y = −3.75e-009·x + 7.49981e-005"
name="the typed name is used once"
[ "$(wc -l <typed.txt 2>/dev/null)" = 40000 ] && [ ! -e typed.txttyped.txt ] &&
  [[ $(tail -c 800 raw.log) == *typed.txt* ]] && passed=$((passed + 1)) ||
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
  # The part done and the time left stay; words give way.
  rows=$(screen | grep -c '% done, .* left$')
  row=$(screen | grep '% done, .* left$')
  after=$(screen | sed -n '/% done, .* left$/,$p' | grep -c .)
  [ "$rows" = 1 ] && [ "${#row}" -le 20 ] && [ "$after" = 1 ] &&
    passed=$((passed + 1)) ||
    fail "progress rows:"$'\n'"$(screen | sed -n '/^6$/,$p')"
fi
# A name typed ahead, then Ctrl-C typed (while held, so that it comes
# before the fit ends): the terminal keeps what was typed ahead, the fit is
# abandoned, and the name goes with it.
type_ "ahead.txt"
press Enter
sleep 0.1
press C-c
sleep 0.1
tmux_ resize-window -t tabfunc -x 100
kill -CONT "$(cat pid)"
expect "the fit abandoned with the name typed ahead" 1 \
  "tabfunc: ahead.txt: interrupted"
step "the next word is a menu number" "9" "tabfunc: 9: choose 1 to 7; 7 ends tabfunc"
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
if [ "$(wc -l <line.txt)" = 2 ] && [ "$(wc -l <big-product.txt)" = 40000 ]; then
  passed=$((passed + 1))
else
  fail "the options typed at the terminal did not write them"
fi

# The arguments' warnings stand above the first menu; -h and -V are
# --help and --version.
short arguments "" "first.txt --bogus"
name="the arguments' warnings above the first menu"
if wait_short arguments "choice:"; then
  want=$(printf '%s\n' \
    "tabfunc: ignoring argument 'first.txt': file names are typed at the menu; see tabfunc --help" \
    "tabfunc: unrecognized option '--bogus'; see tabfunc --help" "${menu[@]}" "choice:")
  got=$(short_screen arguments | grep .)
  [ "$got" = "$want" ] && passed=$((passed + 1)) || fail "screen:"$'\n'"$got"
else
  fail "no menu; screen:"$'\n'"$(short_screen arguments)"
fi
short_end arguments
short help "" "-h"
name="-h at a terminal"
wait_short help "in the source tree." &&
  short_screen help | grep -q '^Usage: tabfunc' &&
  short_screen help | grep -q 'man ./doc/tabfunc.1' &&
  ! short_screen help | grep -qF "${menu[6]}" && passed=$((passed + 1)) ||
  fail "screen:"$'\n'"$(short_screen help)"
short version "" "-V"
name="-V at a terminal"
wait_short version "$("$tabfunc" --version </dev/null)" && passed=$((passed + 1)) ||
  fail "screen:"$'\n'"$(short_screen version)"

# Ctrl-D where a file name is asked for says what was not done.
short ended "" ""
name="Ctrl-D at a file name"
if short_type ended "1 a.txt 2 b.txt 3"; then
  for ((tries = 0; tries < 250; tries++)); do
    [[ $(short_screen ended | grep . | tail -n 1) == "sum to:"* ]] && break
    sleep 0.02
  done
  tmux_ send-keys -t ended C-d
  wait_short ended "tabfunc: sum: not written: end of input" &&
    passed=$((passed + 1)) || fail "screen:"$'\n'"$(short_screen ended)"
fi

# The history is kept when the terminal goes away.
short hangup "" ""
name="the history kept when the terminal hangs up"
if short_type hangup "1 hangup.txt"; then
  wait_short hangup "tabfunc: hangup.txt: No such file or directory"
  tmux_ kill-session -t hangup
  for ((tries = 0; tries < 250; tries++)); do
    grep -q hangup hangup-state/tabfunc/history 2>/dev/null && break
    sleep 0.02
  done
  grep -q 'hangup\.txt' hangup-state/tabfunc/history 2>/dev/null &&
    passed=$((passed + 1)) || fail "no history: $(ls -R hangup-state)"
fi

# Typed where the locale knows no UTF-8, a name beyond ASCII is kept.
short locale "LC_ALL=C" ""
name="a name beyond ASCII under LC_ALL=C"
if short_type locale "1 ñ.txt"; then
  wait_short locale "loaded ñ.txt: 2 points" && passed=$((passed + 1)) ||
    fail "screen:"$'\n'"$(short_screen locale)"
  short_end locale
fi

printf 'terminal: %d passed, %d failed\n' "$passed" "$failed"
[ "$failed" = 0 ]
