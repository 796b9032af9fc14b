#!/usr/bin/env bash
# Ctrl-C against the built tabfunc: during a long fit and a load that waits
# on a pipe (the option is abandoned, the menu comes back), and at the menu
# (the program ends as SIGINT ends it).
# Usage: interrupt_test.sh PATH/TO/tabfunc
set -u
tabfunc=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/tabfunc-interrupt-XXXXXX")
cleanup() {
  exec 3>&- 4>&- 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

# A product of 60,000 points: its fit takes tens of seconds.
awk 'BEGIN { print 60000; for (i = 0; i < 60000; i++) print i, i % 7 }' >a.txt
awk 'BEGIN { print 60000; for (i = 0; i < 60000; i++) print i, 1 + i % 3 }' >b.txt

passed=0
failed=0
fail() {
  printf 'FAIL %s: %s\n' "$name" "$1"
  failed=$((failed + 1))
}

# start: runs tabfunc under timeout on the fifo "in", writable on fd 3.
# The shell starts it with SIGINT ignored, as it does every background
# program; timeout catches SIGINT whatever it found, so tabfunc starts with
# the default, and timeout passes on a SIGINT sent to it.
start() {
  rm -f in
  mkfifo in
  timeout 10 "$tabfunc" <in >stdout.txt 2>stderr.txt &
  pid=$!
  exec 3>in
}

# wait_for CONDITION: polls for up to 8 s.
wait_for() {
  for ((i = 0; i < 80; i++)); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}

# finish STATUS ERRORS: closes the input, waits and checks the outcome.
finish() {
  exec 3>&-
  wait "$pid"
  local status=$?
  [ "$status" = "$1" ] || fail "exit status $status, expected $1"
  [ "$(cat stderr.txt)" = "$2" ] || fail "stderr: $(cat stderr.txt)"
}

name="Ctrl-C during the fit"
before=$failed
start
printf '1 a.txt 2 b.txt 4 p.txt 6 f.txt\n' >&3
# The product is written before the fit begins.
wait_for '[ "$(wc -l 2>/dev/null <p.txt)" = 60000 ]' || fail "no product written"
sleep 0.5
kill -INT "$pid"
sleep 0.3
printf '7\n' >&3
finish 0 "tabfunc: f.txt: interrupted"
[ ! -e f.txt ] || fail "f.txt exists"
[ "$(grep -c '^7 - Exit$' stdout.txt)" = 5 ] || fail "standard output is not 5 menus"
[ "$failed" = "$before" ] && passed=$((passed + 1))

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
  sleep 0.5
  kill -INT "$pid"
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

for prompt in "a menu number" "a file name"; do
  name="Ctrl-C while waiting for $prompt"
  before=$failed
  start
  [ "$prompt" = "a file name" ] && printf '1\n' >&3
  sleep 0.3
  kill -INT "$pid"
  # timeout passes SIGINT on and gives the status of a program it ended.
  finish 130 ""
  [ "$failed" = "$before" ] && passed=$((passed + 1))
done

printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" = 0 ]
