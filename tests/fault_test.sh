#!/usr/bin/env bash
# Hostile input and file-system faults against the built tabfunc, through
# standard input. Each failing option must end in one diagnostic naming the
# file, create no file, stay within a memory bound, and leave the four
# tables as they were: two probes of later options (5 and 6 on the sum and
# the product, then 3 with a zero table against each operand) write the
# same files after the failure as without it.
# Usage: fault_test.sh PATH/TO/tabfunc
set -u
# Diagnostics may quote raw bytes of a file: match them byte by byte.
export LC_ALL=C
[ -x "${1:-}" ] || { echo "$0: ${1:-}: not an executable tabfunc" >&2; exit 2; }
tabfunc=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/tabfunc-fault-XXXXXX")
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
cd "$work" || exit 1

# Peak resident memory allowed for any run, in KiB.
memory_bound=$((200 * 1024))
# Longest a run may take, in seconds; the timeout stops a hang before this.
time_bound=10

# The tables the runs see, copied afresh into run/ for every run.
mkdir fixture big
(
  cd fixture || exit 1
  printf '5\n0 1\n1 2\n2 4\n3 8\n4 16\n' >A
  printf '6\n1 3\n2 1\n3 4\n4 1\n5 5\n6 9\n' >B
  # Zero on -50..50: 3 with it shows the other operand's own values.
  awk 'BEGIN { print 101; for (x = -50; x <= 50; x++) print x, 0 }' >Z
  # Starts at 10.5, truncated to 10, which neither A nor B has.
  printf '2\n10.5 1\n11.5 2\n' >J
  # Step (0 - 1 + 1) / 2 = 0: no grid for a sum.
  printf '2\n1 5\n0 6\n' >H0
  # Two points a billion apart: their sum interpolated at step 0.5 asks
  # for 2,000,000,001 points.
  printf '2\n0 1\n1000000000 1\n' >G
  : >empty
  for seed in 1 2 3 4 5 6 7 8; do
    perl -e 'srand(shift); print map { chr(int(rand(256))) } 1 .. 4096' \
      "$seed" >"binary$seed"
  done
  printf '2000000000\n0 1\n' >unbacked
  printf '3\n0 1\n1' >truncated
  printf '3\n0 1\n1 x\n2 5\n' >word
  printf '0\n' >count0
  printf '%s\n' -5 1 2 >count-5
  printf '3.0\n0 1\n1 2\n2 3\n' >count3.0
  printf '2\n0 1e400\n1 2\n' >huge
  printf '2\n0 inf\n1 2\n' >inf
  printf '2\n0 nan\n1 2\n' >nan
  printf '2\n0x10 1\n1 2\n' >hex
  printf '\033[2J\a\000x 1 2\n' >escape
  # Words of 100,000 digits: a count, an abscissa beyond the double range,
  # and two that read as 0 and 1.
  { head -c 100000 /dev/zero | tr '\0' 9; echo ' 0 1'; } >count-digits
  { printf '1\n1'; head -c 99999 /dev/zero | tr '\0' 0; echo ' 1'; } >x-digits
  {
    printf '1\n0.'
    head -c 99998 /dev/zero | tr '\0' 0
    printf '1 1.'
    head -c 99998 /dev/zero | tr '\0' 0
    echo 5
  } >long-digits
  printf '1\n0 1\n' >unreadable
  # A first read of 131072 bytes ends inside the number 123456789.
  { printf 1; head -c 131064 /dev/zero | tr '\0' ' '; echo '0 123456789'; } >cut
  # The same, and a bad word early, in files large enough to be read on
  # many threads.
  { cat cut; head -c 2000000 /dev/zero | tr '\0' ' '; } >cut-large
  { printf '3\n0 x '; head -c 2000000 /dev/zero | tr '\0' ' '; } >word-large
  mkdir folder readonly
  chmod 555 readonly
  ln -s loop loop
)
# A gibibyte of garbage three ways: NUL bytes (a hole, no disk), random
# bytes before a hole, and digits without a break.
gib=$((1024 * 1024 * 1024))
truncate -s "$gib" big/nul
perl -e 'srand(9); print map { chr(int(rand(256))) } 1 .. 65536' >big/random
truncate -s "$gib" big/random
# The digits take real disk space: only where there is plenty to spare.
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "${free_kib:-0}" -gt $((4 * 1024 * 1024)) ]; then
  head -c "$gib" /dev/zero | tr '\0' 7 >big/digits
fi

long_name=$(head -c 100000 /dev/zero | tr '\0' n)
cut_name=$(head -c 99 /dev/zero | tr '\0' n)

measure=()
if [ -x /usr/bin/time ]; then
  measure=(/usr/bin/time -f '%M %e' -o "$work/usage")
else
  echo "note: no /usr/bin/time, so the memory bound is not checked"
fi
is_root=false
[ "$(id -u)" = 0 ] && is_root=true
# A sanitizer reserves far more address space than any limit would allow.
sanitized=false
grep -qa -e __asan_init -e __tsan_init "$tabfunc" && sanitized=true

inputs=0
peak=0
passed=0
failed=0
skipped=0
fail() {
  printf 'FAIL %s: %s\n' "$name" "$1"
  failed=$((failed + 1))
}
skip() {
  printf 'skip %s: %s\n' "$1" "$2"
  skipped=$((skipped + 1))
}

# run INPUT: tabfunc on INPUT in a fresh copy of the fixture; sets status,
# errors (its standard error), files (what run/ holds afterwards), memory
# and seconds. A row's limit (ulimit -v) applies when `limit` is set.
limit=
run() {
  rm -rf run
  cp -a fixture run
  chmod 000 run/unreadable
  : >usage
  status=$(
    cd run || exit 1
    [ -n "$limit" ] && ulimit -v "$limit"
    printf '%s' "$1" | "${measure[@]}" timeout 20 "$tabfunc" >../stdout 2>../stderr
    echo $?
  )
  errors=$(tr '\0' '?' <stderr)
  files=$(ls -A run)
  # A failing command adds a line before the figures.
  read -r memory seconds < <(tail -n 1 usage) || { memory=0 seconds=0; }
}

# probes SETUP: the result files that the two probes write after SETUP.
probes() {
  local probe
  for probe in "5 q5 6 q6 2 Z 3 qf 7" "1 Z 3 qs 7"; do
    run "$1 $probe"
    local file
    for file in q5 q6 qf qs; do
      [ -e "run/$file" ] && printf '%s:\n%s\n' "$file" "$(cat "run/$file")"
    done
  done
}

declare -A baseline_files baseline_probes
baseline() {
  [ -n "${baseline_files[$1]+set}" ] && return
  run "$1 7"
  baseline_files[$1]=$files
  baseline_probes[$1]=$(probes "$1")
}

# check_run: the bounds every run must keep; the exit status is 0.
check_run() {
  [ "$status" = 0 ] || fail "exit status $status"
  if [ ${#measure[@]} -gt 0 ]; then
    [ "${memory:-0}" -gt "$peak" ] && peak=$memory
    [ "${memory:-0}" -le "$memory_bound" ] ||
      fail "peak memory ${memory} KiB above ${memory_bound} KiB"
    awk -v s="${seconds:-0}" -v b="$time_bound" 'BEGIN { exit !(s <= b) }' ||
      fail "took ${seconds} s"
  fi
}

# failing NAME SETUP OPTION DIAGNOSTIC: after SETUP, OPTION fails with the
# one diagnostic line DIAGNOSTIC (an extended regular expression), creates
# no file and changes no table.
failing() {
  name=$1
  local setup=$2 option=$3 want=$4 before=$failed
  inputs=$((inputs + 1))
  baseline "$setup"
  run "$setup $option 7"
  check_run
  [[ "$errors" =~ ^($want)$ && "$errors" != *$'\n'* ]] ||
    fail "standard error: ${errors:0:300}"
  # Bytes quoted from a file must not act on the terminal.
  [ "$(tr -d '\n' <stderr | tr -cd '\000-\037\177' | wc -c)" = 0 ] ||
    fail "standard error holds control characters"
  [ "$files" = "${baseline_files[$setup]}" ] ||
    fail "files: $(echo $files) instead of $(echo ${baseline_files[$setup]})"
  [ "$(probes "$setup $option")" = "${baseline_probes[$setup]}" ] ||
    fail "a table changed"
  [ "$failed" = "$before" ] && passed=$((passed + 1))
}

# ending NAME INPUT: the input ends in the middle of an option; the program
# ends with status 0, without a diagnostic, and creates no file.
ending() {
  name=$1
  local input=$2 before=$failed
  inputs=$((inputs + 1))
  baseline "$setup"
  run "$input"
  check_run
  [ -z "$errors" ] || fail "standard error: ${errors:0:300}"
  [ "$files" = "${baseline_files[$setup]}" ] || fail "files: $(echo $files)"
  [ "$failed" = "$before" ] && passed=$((passed + 1))
}

setup="1 A 2 B 3 s0 4 p0"
baseline "$setup"
for file in q5 q6 qf qs; do
  grep -q "^$file:" <<<"${baseline_probes[$setup]}" ||
    { name="probes"; fail "the probe writes no $file"; }
done

for slot in 1 2; do
  f() { failing "option $slot: $1" "$setup" "$slot $2" "tabfunc: $3"; }
  f "missing file" nothing 'nothing: No such file or directory'
  f "missing folder" no/such/A 'no/such/A: No such file or directory'
  f "file as a folder" A/x 'A/x: Not a directory'
  f "folder" folder 'folder: Is a directory'
  f "empty file" empty 'empty: .+'
  for seed in 1 2 3 4 5 6 7 8; do
    f "random bytes $seed" "binary$seed" "binary$seed: .+"
  done
  f "1 GiB of NUL bytes" ../big/nul '\.\./big/nul: .+'
  f "1 GiB of random bytes" ../big/random '\.\./big/random: .+'
  if [ -e big/digits ]; then
    f "1 GiB of digits" ../big/digits '\.\./big/digits: .+'
  else
    skip "option $slot: 1 GiB of digits" "less than 4 GiB of disk free"
  fi
  f "endless NUL bytes" /dev/zero '/dev/zero: .+'
  f "endless random bytes" /dev/urandom '/dev/urandom: .+'
  f "symbolic link loop" loop 'loop: Too many levels of symbolic links'
  f "count not backed by points" unbacked 'unbacked: .*announced.*'
  f "table cut short" truncated 'truncated: .*announced.*'
  f "word not a number" word 'word: .*not a number'
  f "count 0" count0 'count0: .*below 1'
  f "count -5" count-5 'count-5: .*below 1'
  f "count 3.0" count3.0 'count3\.0: .*not a whole number'
  f "1e400" huge 'huge: .*out of the double range'
  f "inf" inf 'inf: .*not a number'
  f "nan" nan 'nan: .*not a number'
  f "hexadecimal" hex 'hex: .*not a number'
  f "control characters" escape 'escape: point count "\?\[2J\?\?x" is not a whole number'
  f "count of 100,000 digits" count-digits 'count-digits: .*above 2147483647'
  f "abscissa of 100,000 digits" x-digits 'x-digits: .*out of the double range'
  f "name of 100,000 characters" "$long_name" \
    "$cut_name\.\.\.: file name longer than 99 characters"
  if $is_root; then
    skip "option $slot: unreadable file" "runs as root"
  else
    f "unreadable file" unreadable 'unreadable: Permission denied'
  fi
done

for option in 3 4 5 6; do
  f() { failing "option $option: $1" "$setup" "$option $2" "tabfunc: $3"; }
  f "full disk" /dev/full '/dev/full: No space left on device'
  f "missing folder" no/such/out 'no/such/out: No such file or directory'
  f "file as a folder" A/out 'A/out: Not a directory'
  f "folder" folder 'folder: Is a directory'
  f "symbolic link loop" loop 'loop: Too many levels of symbolic links'
  f "name of 100,000 characters" "$long_name" \
    "$cut_name\.\.\.: file name longer than 99 characters"
  if $is_root; then
    skip "option $option: read-only folder" "runs as root"
  else
    f "read-only folder" readonly/out 'readonly/out: Permission denied'
  fi
done

# Control characters typed at the menu and in a name.
failing "control characters at the menu" "$setup" $'\033[2J\a' \
  'tabfunc: \?\[2J\?: not a menu number'
failing "control characters in a name" "$setup" $'1 a\001b' \
  'tabfunc: a\?b: No such file or directory'

# Options that cannot compute their table.
failing "option 3 without a second table" "1 A" "3 x" 'tabfunc: x: no .+'
failing "option 4 without a first table" "2 B" "4 x" 'tabfunc: x: no .+'
failing "option 5 without a sum" "1 A 2 B 4 p0" "5 x" 'tabfunc: x: no .+'
failing "option 6 without a product" "1 A 2 B 3 s0" "6 x" 'tabfunc: x: no .+'
failing "option 3 without a common grid point" "$setup 2 J" "3 x" \
  'tabfunc: x: no common grid point'
failing "option 4 without a common grid point" "$setup 1 J" "4 x" \
  'tabfunc: x: no common grid point'
failing "option 3 on a zero step" "$setup 1 H0" "3 x" 'tabfunc: x: .+'
failing "option 4 on a zero step" "$setup 1 H0" "4 x" 'tabfunc: x: .+'
if $sanitized; then
  skip "option 5 out of memory" "a sanitizer build cannot limit its memory"
else
  # 32 GB of points against a 2 GB limit.
  limit=$((2 * 1024 * 1024))
  failing "option 5 out of memory" "1 G 2 G 3 s0 4 p0" "5 x" \
    'tabfunc: x: out of memory'
  limit=
fi

# A read error in the middle of a table file, made by strace: the second
# read of "cut" fails, so the reader has seen only 12345 of the last number.
if command -v strace >/dev/null 2>&1 && strace -o /dev/null true 2>/dev/null; then
  plain=$tabfunc
  tabfunc=$work/read-error
  # read_error FILE N: the Nth read of FILE fails.
  read_error() {
    # The leak checker of a sanitized build cannot work under ptrace.
    printf '#!/bin/sh\nASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 exec strace -f -o /dev/null -P "%s" -e trace=read -e inject=read:error=EIO:when=%s "%s"\n' \
      "$work/run/$1" "$2" "$plain" >"$tabfunc"
    chmod +x "$tabfunc"
  }
  for slot in 1 2; do
    read_error cut 2
    failing "option $slot: read error" "$setup" "$slot cut" \
      'tabfunc: cut: Input/output error'
    read_error cut-large 2
    failing "option $slot: read error in a large file" "$setup" \
      "$slot cut-large" 'tabfunc: cut-large: Input/output error'
    # Past the 256 KiB that reading up to the bad word takes: not seen.
    read_error word-large 3
    failing "option $slot: read error past a bad word" "$setup" \
      "$slot word-large" 'tabfunc: word-large: "x" is not a number'
  done
  tabfunc=$plain
else
  skip "options 1 and 2: read error" "strace cannot run here"
fi

# Pipes, which the names may be as well as files. A result pipe whose
# reader goes away: SIGPIPE, put back to its default as a login shell has
# it, must not end the program. A table pipe whose writer stays open: the
# load takes the points it needs without waiting for the end.
rm -rf pipes
mkdir pipes
cp fixture/A fixture/B pipes/
awk 'BEGIN { print 60000; for (i = 0; i < 60000; i++) print i, i % 7 }' >pipes/L
mkfifo pipes/gone pipes/slow
(cd pipes && printf '1 A 2 B 3 AB 7' | "$tabfunc" >/dev/null 2>&1)
in_pipes() {
  (cd pipes && printf '%s' "$1" | timeout 20 perl -e '$SIG{PIPE} = "DEFAULT"; exec @ARGV' \
    "$tabfunc" >/dev/null 2>../stderr)
  status=$?
  errors=$(cat stderr)
}

name="a result pipe whose reader goes away"
before=$failed
inputs=$((inputs + 1))
timeout 20 head -c 10 <pipes/gone >/dev/null &
in_pipes '1 L 2 L 3 gone 3 LL 7'
[ "$status" = 0 ] || fail "exit status $status"
[ "$errors" = "tabfunc: gone: Broken pipe" ] || fail "standard error: ${errors:0:300}"
[ "$(wc -l 2>/dev/null <pipes/LL)" = 60000 ] || fail "the sum was not kept"
[ "$failed" = "$before" ] && passed=$((passed + 1))

name="a table pipe whose writer stays open"
before=$failed
inputs=$((inputs + 1))
{
  cat pipes/A
  exec sleep 30
} >pipes/slow &
writer=$!
in_pipes '1 slow 2 B 3 slowB 7'
kill "$writer" 2>/dev/null
wait "$writer" 2>/dev/null
[ "$status" = 0 ] || fail "exit status $status"
[ -z "$errors" ] || fail "standard error: ${errors:0:300}"
cmp -s pipes/AB pipes/slowB || fail "the sum differs from that of the file"
[ "$failed" = "$before" ] && passed=$((passed + 1))

# Words of 100,000 digits that are numbers: the table loads.
name="100,000-digit numbers load"
before=$failed
inputs=$((inputs + 1))
run "1 long-digits 2 Z 3 x 7"
check_run
[ -z "$errors" ] || fail "standard error: ${errors:0:300}"
[ "$(cat run/x 2>/dev/null)" = "0 1" ] || fail "x holds: $(head -c 100 run/x 2>/dev/null)"
[ "$failed" = "$before" ] && passed=$((passed + 1))

# The input ends where an option expects its file name, or in a word.
for option in 1 2 3 4 5 6; do
  ending "end of input after option $option" "$setup $option"
done

printf '%d hostile inputs: %d passed, %d failed, %d skipped; peak memory %d KiB\n' \
  "$inputs" "$passed" "$failed" "$skipped" "$peak"
[ "$failed" = 0 ]
