#!/usr/bin/env bash
# Hostile descriptors, links and limits against the built tabfunc: results
# named by an open descriptor, links planted by another user, mounts, full
# devices, standard input left non-blocking, and the signals that stop or
# quit the program on a terminal. Devices and links are the test's own, in
# its own folder: a faulty build replaces nothing of the machine's.
# Usage: hostile_test.sh PATH/TO/tabfunc
set -u
export LC_ALL=C
[ -x "${1:-}" ] || { echo "$0: ${1:-}: not an executable tabfunc" >&2; exit 2; }
tabfunc=$(realpath "$1")
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tabfunc-hostile-XXXXXX")
cleanup() {
  # A mount the test made, then the folder, whatever stopped the test.
  for mounted in "$work"/mnt/*; do
    mountpoint -q "$mounted" 2>/dev/null && umount "$mounted"
  done
  chmod -R u+rwx "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
cd "$work" || exit 1
is_root=false
[ "$(id -u)" = 0 ] && is_root=true

printf '3\n0 1\n1 3\n2 5\n' >a.txt
sum=$'0 2\n1 6\n2 10'
menu='1 - Input name of file with meanings of the first function
2 - Input name of file with meanings of the second function
3 - Summarize functions
4 - Multiply functions
5 - Interpolate functions
6 - Approximate functions
7 - Exit'

passed=0
failed=0
skipped=0
begin() {
  name=$1
  before=$failed
}
fail() {
  printf 'FAIL %s: %s\n' "$name" "$1"
  failed=$((failed + 1))
}
end() { [ "$failed" = "$before" ] && passed=$((passed + 1)); }
skip() {
  printf 'skip %s: %s\n' "$1" "$2"
  skipped=$((skipped + 1))
}
# expect STATUS STDERR: of the last run, in $status and err.txt.
expect() {
  [ "$status" = "$1" ] || fail "exit status $status, expected $1"
  [ "$(cat err.txt)" = "$2" ] || fail "stderr: $(cat err.txt)"
}
# run INPUT COMMAND...: INPUT on standard input, stderr to err.txt.
run() {
  local input=$1
  shift
  printf '%s' "$input" | timeout -k 5 20 "$@" 2>err.txt
  status=$?
}

# --- Standard output that cannot take the menu, the usage or the version.
mknod full c 1 7
for args in --help --version ''; do
  begin "standard output full: ${args:-the menu}"
  run 7 "$tabfunc" $args >full
  expect 1 "tabfunc: standard output: No space left on device"
  end
done

begin "standard output full: no option runs after the failed menu"
run '1 a.txt 2 a.txt 3 never.txt 7' "$tabfunc" >full
expect 1 "tabfunc: standard output: No space left on device"
[ ! -e never.txt ] || fail "never.txt was written"
end

# A pipe whose reader has gone: the run ends quietly, as a failure.
begin "standard output a pipe without a reader"
run 7 perl -e 'pipe(R, W) or die; close R; open(STDOUT, ">&", \*W) or die; exec @ARGV' \
  "$tabfunc"
expect 1 ""
end

# --- Standard input left non-blocking by the program that started this one.
begin "non-blocking standard input waits for input"
rm -f s.txt
(sleep 0.5; printf '1 a.txt 2 a.txt 3 s.txt 7') |
  timeout -k 5 20 perl -MFcntl -e \
    'fcntl(STDIN, F_SETFL, fcntl(STDIN, F_GETFL, 0) | O_NONBLOCK) or die; exec @ARGV' \
    "$tabfunc" >out.txt 2>err.txt
status=$?
expect 0 ""
[ "$(cat s.txt 2>/dev/null)" = "$sum" ] || fail "s.txt holds: $(cat s.txt 2>/dev/null)"
end

printf 'hostile: %d passed, %d failed, %d skipped\n' "$passed" "$failed" "$skipped"
[ "$failed" = 0 ]
