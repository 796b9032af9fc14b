#!/usr/bin/env bash
# Ctrl-C against the built tabfunc: during a long fit, a load that waits on
# a pipe and a write to a pipe that is not read (the option is abandoned,
# the menu comes back), and at the menu (the program ends as SIGINT ends
# it).
# Usage: interrupt_test.sh PATH/TO/tabfunc
set -u
[ -x "${1:-}" ] || { echo "$0: ${1:-}: not an executable tabfunc" >&2; exit 2; }
tabfunc=$(realpath "$1")
. "$(dirname "$0")/lib.sh"
work_folder interrupt
# Its background programs end with it, even when it is killed.
guard_processes
at_cleanup 'exec 3>&- 2>/dev/null'
# A tabfunc that died early must fail a case, not end the script on SIGPIPE.
trap '' PIPE
cd "$work" || exit 1

# Tables of 60,000 points, whose sum and product take a moment.
awk 'BEGIN { print 60000; for (i = 0; i < 60000; i++) print i, i % 7 }' >a.txt
awk 'BEGIN { print 60000; for (i = 0; i < 60000; i++) print i, 1 + i % 3 }' >b.txt
# The fit runs on every core: a product of 400,000 points keeps it busy for
# seconds there too.
awk 'BEGIN { print 400000; for (i = 0; i < 400000; i++) print i, i % 7 }' >c.txt

passed=0
failed=0
fail() {
  printf 'FAIL %s: %s\n' "$name" "$1"
  failed=$((failed + 1))
}

# wait_for CONDITION: polls for up to 8 s. The waits are for states, not
# for times, so that a busy machine does not turn a case around.
wait_for() {
  for ((i = 0; i < 80; i++)); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}

# start: runs tabfunc under timeout on the fifo "in", writable on fd 3, and
# waits for its first menu; $program is then tabfunc's process id.
# The shell starts it with SIGINT ignored, as it does every background
# program; timeout catches SIGINT whatever it found, so tabfunc starts with
# the default. SIGINT goes to tabfunc itself: timeout would pass it on twice,
# to the program and to its process group.
start() {
  # No output of an earlier case may pass for this one's menu.
  rm -f in stdout.txt stderr.txt
  mkfifo in
  timeout -k 5 10 "$tabfunc" <in >stdout.txt 2>stderr.txt &
  pid=$!
  exec 3>in
  wait_for 'grep -q "^7 - Exit$" stdout.txt' || fail "no menu"
  program=$(child_of "$pid")
  [ -n "$program" ] || fail "no process id"
}

# child_of PID: the process id of a child of PID.
child_of() {
  local list stat fields
  list=$(cat "/proc/$1/task/$1/children" 2>/dev/null)
  if [ -n "$list" ]; then
    echo "${list%% *}"
    return
  fi
  # Without that file: the process whose parent (the 2nd field after the
  # name) is PID.
  for stat in /proc/[0-9]*/stat; do
    fields=$(cat "$stat" 2>/dev/null) || continue
    read -r -a fields <<<"${fields##*) }"
    if [ "${fields[1]}" = "$1" ]; then
      stat=${stat#/proc/}
      echo "${stat%/stat}"
      return
    fi
  done
}

# blocked_on PIPE: tabfunc waits in the open of PIPE or in a read from it.
blocked_on() {
  [ "$(cat "/proc/$program/wchan" 2>/dev/null)" = wait_for_partner ] ||
    ls -l "/proc/$program/fd" 2>/dev/null | grep -q "/$1\$"
}

# finish STATUS ERRORS: closes the input, waits and checks the outcome.
finish() {
  exec 3>&-
  wait "$pid"
  local status=$?
  [ "$status" = "$1" ] || fail "exit status $status, expected $1"
  [ "$(cat stderr.txt)" = "$2" ] || fail "stderr: $(cat stderr.txt)"
}

# With the fit's file name typed, and without: then the next word typed is
# a menu number, not that name.
for typed in f.txt ""; do
  name="Ctrl-C during the fit${typed:+ named $typed}"
  before=$failed
  start
  printf '1 c.txt 2 c.txt 4 p.txt 6 %s\n' "$typed" >&3
  # The product is written before the fit begins.
  wait_for '[ "$(wc -l 2>/dev/null <p.txt)" = 400000 ]' || fail "no product written"
  sleep 0.5
  kill -INT "$program"
  sleep 0.3
  if [ -n "$typed" ]; then
    printf '7\n' >&3
    finish 0 "tabfunc: f.txt: interrupted"
    menus=5
  else
    printf '3 s.txt 7\n' >&3
    finish 0 "tabfunc: fit: interrupted"
    [ "$(wc -l 2>/dev/null <s.txt)" = 400000 ] || fail "the next word was not a menu number"
    menus=6
  fi
  [ ! -e f.txt ] || fail "f.txt exists"
  [ "$(grep -c '^7 - Exit$' stdout.txt)" = "$menus" ] ||
    fail "standard output is not $menus menus"
  rm -f p.txt s.txt
  [ "$failed" = "$before" ] && passed=$((passed + 1))
done

# A pipe with a writer that sends nothing blocks the read; one without a
# writer blocks the open.
mkfifo slow lonely
for pipe in slow lonely; do
  name="Ctrl-C during a load that waits on the pipe $pipe"
  before=$failed
  start
  writer=
  if [ "$pipe" = slow ]; then
    sleep 20 >slow &
    writer=$!
  fi
  printf '1 %s\n' "$pipe" >&3
  wait_for "blocked_on $pipe" || fail "not blocked on $pipe"
  sleep 0.2
  kill -INT "$program"
  sleep 0.3
  printf '1 a.txt 2 a.txt 3 s.txt 7\n' >&3
  finish 0 "tabfunc: $pipe: interrupted"
  if [ -n "$writer" ]; then
    kill "$writer" 2>/dev/null
    wait "$writer" 2>/dev/null
  fi
  [ "$(wc -l 2>/dev/null <s.txt)" = 60000 ] || fail "the menu did not go on"
  rm -f s.txt
  [ "$failed" = "$before" ] && passed=$((passed + 1))
done

# A reader that opens the pipe and never reads: the write fills the pipe
# and waits. One Ctrl-C must do, though the write it cuts short has taken
# part of its bytes.
mkfifo unread
name="Ctrl-C during a write to a pipe that is not read"
before=$failed
start
sleep 20 <unread &
reader=$!
printf '1 a.txt 2 a.txt 3 unread\n' >&3
wait_for "blocked_on unread" || fail "not blocked on unread"
sleep 0.3
kill -INT "$program"
sleep 0.3
printf '5 i.txt 7\n' >&3
finish 0 "tabfunc: unread: interrupted"
kill "$reader" 2>/dev/null
wait "$reader" 2>/dev/null
# Only the write was abandoned: the sum was kept, as after a failed write.
[ "$(wc -l 2>/dev/null <i.txt)" = 119999 ] || fail "the sum was not kept"
rm -f i.txt
[ "$failed" = "$before" ] && passed=$((passed + 1))

# SIGTERM and SIGHUP during an option abandon it as Ctrl-C does, then end
# the program with 128 + the signal's number, after its diagnostic.
for signal in TERM:143 HUP:129; do
  name="SIG${signal%:*} during the fit"
  before=$failed
  start
  printf '1 c.txt 2 c.txt 4 p.txt 6 f.txt\n' >&3
  wait_for '[ "$(wc -l 2>/dev/null <p.txt)" = 400000 ]' || fail "no product written"
  sleep 0.5
  kill -s "${signal%:*}" "$program"
  wait_for '! kill -0 "$program" 2>/dev/null' || fail "still running"
  finish "${signal#*:}" "tabfunc: f.txt: interrupted"
  [ ! -e f.txt ] || fail "f.txt exists"
  rm -f p.txt
  [ "$failed" = "$before" ] && passed=$((passed + 1))
done

for prompt in "a menu number" "a file name"; do
  name="Ctrl-C while waiting for $prompt"
  before=$failed
  start
  [ "$prompt" = "a file name" ] && printf '1\n' >&3
  sleep 0.2
  kill -INT "$program"
  # Closing the input before SIGINT has gone through would end tabfunc at
  # the end of its input instead.
  wait_for '! kill -0 "$program" 2>/dev/null' || fail "still running"
  # timeout gives the status of a program that a signal ended.
  finish 130 ""
  [ "$failed" = "$before" ] && passed=$((passed + 1))
done

printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" = 0 ]
