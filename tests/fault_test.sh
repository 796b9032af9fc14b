#!/usr/bin/env bash
# Hostile input and file-system faults against the built tabfunc, through
# standard input. Each failing option must end in one diagnostic naming the
# file, create no file, stay within a memory bound, and leave the four
# tables as they were: two probes of later options (5 and 6 on the sum and
# the product, then 3 with a zero table against each operand) write the
# same files after the failure as without it.
# Usage: fault_test.sh PATH/TO/tabfunc [GROUP...]
# The rows come in groups that can run side by side; all of them by default.
#   load1, load2  what option 1 or 2 is given to load
#   large         gigabyte files
#   scale         a write past the writer's buffer, memory at 10^6 points
#   write         what options 3 to 6 are given to write to
#   compute       options that cannot compute, input that ends early
#   traced        failures of system calls, injected by strace
#   files         pipes, standard input, result files whole or untouched
# Rows on files large enough for the parallel reader or writer run twice:
# on the default pool and on one thread, where the serial twin takes them.
set -u
# Diagnostics may quote raw bytes of a file: match them byte by byte.
export LC_ALL=C
[ -x "${1:-}" ] || { echo "$0: ${1:-}: not an executable tabfunc" >&2; exit 2; }
tabfunc=$(realpath "$1")
shift
all_groups=(load1 load2 large scale write compute traced files)
[ $# -gt 0 ] || set -- "${all_groups[@]}"
declare -A wanted
for group in "$@"; do
  [[ " ${all_groups[*]} " == *" $group "* ]] ||
    { echo "$0: $group: no such group (${all_groups[*]})" >&2; exit 2; }
  wanted[$group]=1
done
# in_group GROUP: whether this run takes the rows of GROUP.
in_group() { [ -n "${wanted[$1]+set}" ]; }
. "$(dirname "$0")/lib.sh"
work_folder "fault-$(IFS=-; echo "$*")" others
tabfunc=$(for_others "$tabfunc")
# Its background programs end with it, even when it is killed.
guard_processes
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
  # A table whose open the tracer refuses.
  cp A perm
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
  # A result file there before the run, whose close is made to fail below.
  : >closing
  # A first read of 131072 bytes ends inside the number 123456789.
  { printf 1; head -c 131064 /dev/zero | tr '\0' ' '; echo '0 123456789'; } >cut
  # The same, and a bad word early, in files large enough to be read on
  # many threads.
  { cat cut; head -c 2000000 /dev/zero | tr '\0' ' '; } >cut-large
  { printf '3\n0 x '; head -c 2000000 /dev/zero | tr '\0' ' '; } >word-large
  mkdir folder readonly
  chmod 555 readonly
  ln -s loop loop
  # Always full, as /dev/full is; the machine's own device is never a
  # result here, which a faulty build run as root could replace.
  full_device full || true
)
# Rows that write to it are skipped where no device node can be made.
has_full=false
[ -e fixture/full ] && has_full=true
if in_group large; then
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
fi
if in_group scale; then
  # A table of 100,000 points whose sum takes more than the writer's 1 MiB.
  awk 'BEGIN { print 100000; for (i = 0; i < 100000; i++) print i, i / 7 + 1e6 }' >big/L
fi
if in_group traced; then
  # A table that starts with blank lines, more than the reader's chunk of
  # them (two reads of 128 KiB) before its first word.
  {
    head -c 600000 /dev/zero | tr '\0' '\n'
    printf '1\n0 1\n'
  } >big/blank
fi

long_name=$(head -c 100000 /dev/zero | tr '\0' n)
cut_name=$(head -c 40 /dev/zero | tr '\0' n)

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

# The pool's size for the runs: empty for the default, 1 for the serial
# reader and writer. `twice` sets it.
threads=
# use_threads: in a subshell that starts tabfunc, gives it that pool.
use_threads() {
  if [ -n "$threads" ]; then export TABFUNC_THREADS=$threads; fi
}
# on_threads: the words that a row's name ends in on that pool.
on_threads() { [ -z "$threads" ] || echo " on $threads thread"; }
# twice COMMAND...: COMMAND (a row) on the default pool, then on one thread.
twice() {
  threads=
  "$@"
  threads=1
  "$@"
  threads=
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
    use_threads
    printf '%s' "$1" | "${measure[@]}" timeout -k 5 20 "$tabfunc" >../stdout 2>../stderr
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
  name=$1$(on_threads)
  local setup=$2 option=$3 want=$4 before=$failed
  inputs=$((inputs + 1))
  baseline "$setup"
  run "$setup $option 7"
  check_run
  # A table of the setup may warn that its abscissae do not suit the sum;
  # that warning is not the failure under test.
  errors=$(grep -v ': the sum and the product expect whole-number abscissae one apart$' <<<"$errors")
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
  name=$1$(on_threads)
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

# load_rows SLOT: the tables option SLOT is given that it must refuse.
load_rows() {
  local slot=$1
  f() { failing "option $slot: $1" "$setup" "$slot $2" "tabfunc: $3"; }
  f "missing file" nothing 'nothing: No such file or directory'
  f "missing folder" no/such/A 'no/such/A: No such file or directory'
  f "file as a folder" A/x 'A/x: Not a directory'
  f "folder" folder 'folder: Is a directory'
  f "empty file" empty 'empty: .+'
  for seed in 1 2 3 4 5 6 7 8; do
    f "random bytes $seed" "binary$seed" "binary$seed: .+"
  done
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
    "$cut_name\.\.\.: File name too long"
  if $is_root; then
    skip "option $slot: unreadable file" "runs as root"
  else
    f "unreadable file" unreadable 'unreadable: Permission denied'
  fi
}
in_group load1 && load_rows 1
in_group load2 && load_rows 2

# Files past the parallel reader's least size, for both of its twins.
large_rows() {
  local slot
  for slot in 1 2; do
    f() { failing "option $slot: $1" "$setup" "$slot $2" "tabfunc: $3"; }
    f "1 GiB of NUL bytes" ../big/nul '\.\./big/nul: .+'
    f "1 GiB of random bytes" ../big/random '\.\./big/random: .+'
    if [ -e big/digits ]; then
      f "1 GiB of digits" ../big/digits '\.\./big/digits: .+'
    else
      skip "option $slot: 1 GiB of digits$(on_threads)" "less than 4 GiB of disk free"
    fi
  done
}
in_group large && twice large_rows

# A write that fails past the first buffer's worth, in a sum large enough
# for the parallel writer.
full_after_buffer() {
  failing "option 3: full disk after 1 MiB" "1 ../big/L 2 ../big/L 3 s0" \
    "3 full" 'tabfunc: full: No space left on device'
}
if in_group scale; then
  if $has_full; then
    twice full_after_buffer
  else
    skip "option 3: full disk after 1 MiB" "no device node can be made here"
  fi
fi

if in_group write; then
  for option in 3 4 5 6; do
    f() { failing "option $option: $1" "$setup" "$option $2" "tabfunc: $3"; }
    if $has_full; then
      f "full disk" full 'full: No space left on device'
    else
      skip "option $option: full disk" "no device node can be made here"
    fi
    f "missing folder" no/such/out 'no/such/out: No such file or directory'
    f "file as a folder" A/out 'A/out: Not a directory'
    f "folder" folder 'folder: Is a directory'
    f "symbolic link loop" loop 'loop: Too many levels of symbolic links'
    f "name of 100,000 characters" "$long_name" \
      "$cut_name\.\.\.: File name too long"
    if $is_root; then
      skip "option $option: read-only folder" "runs as root"
    else
      f "read-only folder" readonly/out 'readonly/out: Permission denied'
    fi
  done
fi

if in_group compute; then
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
    'tabfunc: x: no common grid point: first table x 0 to 4, second table x 10\.5 to 11\.5'
  failing "option 4 without a common grid point" "$setup 1 J" "4 x" \
    'tabfunc: x: no common grid point: first table x 10\.5 to 11\.5, second table x 1 to 6'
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

  # The input ends where an option expects its file name, or in a word.
  for option in 1 2 3 4 5 6; do
    ending "end of input after option $option" "$setup $option"
  done
fi

# Failures that only the system makes, injected by strace into the calls on
# one file. A full path matches the calls on an open file's descriptor; a
# call given a name matches only that name as it is written (and strace
# says so on standard error if it names a file that is there).
if ! in_group traced; then
  :
elif command -v strace >/dev/null 2>&1 && strace -o /dev/null true 2>/dev/null; then
  plain=$tabfunc
  # traced "STRACE OPTIONS" NAME SETUP OPTION DIAGNOSTIC: `failing`, with
  # tabfunc run under strace.
  traced() {
    tabfunc=$work/traced
    # The leak checker of a sanitized build cannot work under ptrace.
    printf '#!/bin/sh\nASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 exec strace -f -o /dev/null %s "%s"\n' \
      "$1" "$plain" >"$tabfunc"
    chmod +x "$tabfunc"
    failing "$2" "$3" "$4" "$5"
    tabfunc=$plain
  }
  read_error="-e trace=read -e inject=read:error=EIO:when"
  for slot in 1 2; do
    # The reader has seen only 12345 of the last number.
    traced "-P $work/run/cut $read_error=2" "option $slot: read error" \
      "$setup" "$slot cut" 'tabfunc: cut: Input/output error'
    # The fourth read fails with a whole chunk of whitespace behind it:
    # those bytes must not be handed to the reader again, where it would
    # skip them for ever.
    traced "-P $work/big/blank $read_error=4" \
      "option $slot: read error after a blank read" "$setup" \
      "$slot ../big/blank" 'tabfunc: \.\./big/blank: Input/output error'
    # Files for the parallel reader, and on one thread for the serial one.
    twice traced "-P $work/run/cut-large $read_error=2" \
      "option $slot: read error in a large file" "$setup" "$slot cut-large" \
      'tabfunc: cut-large: Input/output error'
    # Past the 256 KiB that reading up to the bad word takes: not seen.
    twice traced "-P $work/run/word-large $read_error=3" \
      "option $slot: read error past a bad word" "$setup" "$slot word-large" \
      'tabfunc: word-large: "x" is not a number'
  done
  # call_number SYSCALL NAME INPUT: in a run of INPUT under strace, the
  # number (as strace's when= counts them in the main thread) of the first
  # SYSCALL made on the temporary file of the result NAME, whose name is not
  # known before.
  call_number() {
    rm -rf run
    cp -a fixture run
    chmod 000 run/unreadable
    (cd run && printf '%s' "$3" |
      strace -f -o ../calls -e trace=openat,close "$plain" >/dev/null 2>&1)
    awk -v call="$1" -v temporary_of="\".$2.tabfunc-" '
      NR == 1 { main = $1 }
      $1 != main { next }
      $2 ~ /^openat\(/ && index($0, temporary_of) && temporary == "" {
        temporary = $NF
        if (call == "openat") { print ++count[call]; exit }
        next
      }
      $2 ~ "^" call "\\(" {
        ++count[call]
        if (temporary != "" && $2 == "close(" temporary ")") { print count[call]; exit }
      }
      call != "openat" && $2 ~ /^openat\(/ { ++count["openat"] }' calls
  }
  # open_number NAME INPUT: in a run of INPUT, the number of the first
  # openat of NAME in the main thread, as when= counts them.
  open_number() {
    rm -rf run
    cp -a fixture run
    chmod 000 run/unreadable
    (cd run && printf '%s' "$2" |
      strace -f -o ../calls -e trace=openat "$plain" >/dev/null 2>&1)
    awk -v name="\"$1\"," '
      NR == 1 { main = $1 }
      $1 != main || $2 !~ /^openat\(/ { next }
      { ++count }
      $3 == name { print count; exit }' calls
  }
  at=$(open_number perm "$setup 1 perm 7")
  traced "-e trace=openat -e inject=openat:error=EPERM:when=$at" \
    "option 1: open not permitted" "$setup" "1 perm" \
    'tabfunc: perm: Operation not permitted'
  # The temporary cannot be made, nor can the file in its place.
  at=$(call_number openat denied "$setup 3 denied 7")
  traced "-e trace=openat -e inject=openat:error=EPERM:when=$at..$((at + 1))" \
    "option 3: open not permitted" "$setup" "3 denied" \
    'tabfunc: denied: Operation not permitted'
  # A sanitizer's runtime closes descriptors of its own in the main thread
  # at moments that vary (one in four runs on two busy cores), which moves
  # the temporary's close by one or two: a trial that left no diagnostic at
  # all, its injection spent on another close, is made again, up to three
  # times, and only the last is told.
  for try in 1 2 3; do
    at=$(call_number close closing "$setup 3 closing 7")
    tally=("$passed" "$failed" "$inputs")
    traced "-e trace=close -e inject=close:error=EIO:when=$at" \
      "option 3: close error" "$setup" "3 closing" \
      'tabfunc: closing: Input/output error' >attempt.log
    [ "$failed" = "${tally[1]}" ] || [ -n "$errors" ] || [ "$try" = 3 ] && break
    passed=${tally[0]} failed=${tally[1]} inputs=${tally[2]}
  done
  cat attempt.log
else
  skip "options 1, 2 and 3: read, open and close errors" "strace cannot run here"
fi

# Memory at scale: a load of two tables of 10^6 points and the write of
# their sum hold the three tables (16 bytes a point), a chunk, a buffer and
# what a run that does nothing holds. A table copied on the way, or a file
# held whole, would pass the bound.
name="memory of a sum of 10^6 points"
if ! in_group scale; then
  :
elif [ ${#measure[@]} -eq 0 ]; then
  skip "$name" "no /usr/bin/time"
elif $sanitized; then
  skip "$name" "a sanitizer build takes memory of its own"
else
  before=$failed
  inputs=$((inputs + 1))
  awk 'BEGIN { print 1000000; for (i = 0; i < 1000000; i++) printf "%d %.17g\n", i, i / 7 }' >big/M
  run "7"
  bound=$((memory + 3 * 16 * 1000000 / 1024 + 4 * 1024))
  # On one thread, the serial reader and writer; on all, the parallel ones
  # hold two windows of the file (16 MiB each) besides.
  for threads in 1 ""; do
    run "1 ../big/M 2 ../big/M 3 s 7"
    check_run
    [ -z "$errors" ] || fail "standard error: ${errors:0:300}"
    [ "$(wc -l <run/s)" = 1000000 ] || fail "the sum is not all there"
    [ "$memory" -le "$bound" ] ||
      fail "peak memory $memory KiB above $bound KiB$(on_threads)"
    bound=$((bound + 2 * 16 * 1024))
  done
  [ "$failed" = "$before" ] && passed=$((passed + 1))
fi

if in_group files; then
  # Pipes, which the names may be as well as files. A result pipe whose
  # reader goes away: SIGPIPE, put back to its default as a login shell has
  # it, must not end the program. A table pipe whose writer waits before it
  # closes: the load waits for the end, which may still hold numbers.
  rm -rf pipes
  mkdir pipes
  cp fixture/A fixture/B pipes/
  awk 'BEGIN { print 60000; for (i = 0; i < 60000; i++) print i, i % 7 }' >pipes/L
  mkfifo pipes/gone pipes/slow
  (cd pipes && printf '1 A 2 B 3 AB 7' | timeout -k 5 20 "$tabfunc" >/dev/null 2>&1)
  in_pipes() {
    (
      cd pipes || exit 1
      use_threads
      printf '%s' "$1" | timeout -k 5 20 perl -e '$SIG{PIPE} = "DEFAULT"; exec @ARGV' \
        "$tabfunc" >/dev/null 2>../stderr
    )
    status=$?
    errors=$(cat stderr)
  }

  # A sum large enough for the parallel writer, and on one thread the
  # serial one.
  pipe_gone() {
    name="a result pipe whose reader goes away$(on_threads)"
    before=$failed
    inputs=$((inputs + 1))
    rm -f pipes/LL
    timeout -k 5 20 head -c 10 <pipes/gone >/dev/null &
    in_pipes '1 L 2 L 3 gone 3 LL 7'
    wait $!
    [ "$status" = 0 ] || fail "exit status $status"
    [ "$errors" = "tabfunc: gone: Broken pipe" ] || fail "standard error: ${errors:0:300}"
    [ "$(wc -l 2>/dev/null <pipes/LL)" = 60000 ] || fail "the sum was not kept"
    [ "$failed" = "$before" ] && passed=$((passed + 1))
  }
  twice pipe_gone

  name="a table pipe whose writer waits before it closes"
  before=$failed
  inputs=$((inputs + 1))
  {
    cat pipes/A
    sleep 2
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

  # Result files are whole or untouched: each case below starts from a
  # folder of its own, a copy of whole/ holding the old result old.txt.
  rm -rf whole
  mkdir whole
  awk 'BEGIN { print 20000; for (i = 0; i < 20000; i++) print i, i % 7 }' >whole/T
  awk 'BEGIN { print 200000; for (i = 0; i < 200000; i++) print i, i % 7 }' >whole/L
  printf '7\n0 1\n1 1\n2 1\n3 1\n4 1\n5 1\n6 1\n' >whole/seven
  printf '2\n3 1\n10 1\n' >whole/sparse
  cp fixture/A fixture/B whole/
  printf 'old\n' >whole/old.txt
  # begin NAME: a case of its own in a fresh copy of whole/, the folder w.
  begin() {
    name=$1$(on_threads)
    before=$failed
    inputs=$((inputs + 1))
    rm -rf w
    cp -a whole w
  }
  end() { [ "$failed" = "$before" ] && passed=$((passed + 1)); }
  # in_w INPUT [COMMAND...]: tabfunc (or COMMAND, which runs it) in w/ on
  # INPUT; sets status and errors.
  in_w() {
    local input=$1
    shift
    [ $# -gt 0 ] || set -- "$tabfunc"
    status=$(
      cd w || exit 1
      use_threads
      printf '%s' "$input" | timeout -k 5 60 "$@" >/dev/null 2>../stderr
      echo $?
    )
    errors=$(cat stderr)
  }
  # expect STATUS ERRORS: the outcome of the latest run.
  expect() {
    [ "$status" = "$1" ] || fail "exit status $status, expected $1"
    [ "$errors" = "$2" ] || fail "standard error: ${errors:0:300}"
  }
  # no_temporary FOLDER: no temporary result file is left there.
  no_temporary() {
    local left
    left=$(find "$1" -name '.*.tabfunc-*')
    [ -z "$left" ] || fail "temporaries left: $left"
  }

  begin "a write past the file-size limit fails and keeps the old file"
  # Were SIGXFSZ to end it, tabfunc would die in the middle of the sum.
  in_w '1 T 2 T 3 old.txt 4 p.txt 1 A 2 B 3 small.txt 7' \
    bash -c 'ulimit -f 100 && exec "$0"' "$tabfunc"
  expect 0 "tabfunc: old.txt: File too large
tabfunc: p.txt: File too large"
  [ "$(cat w/old.txt)" = old ] || fail "old.txt changed"
  [ ! -e w/p.txt ] || fail "p.txt exists"
  [ "$(wc -l <w/small.txt)" = 4 ] || fail "the menu did not go on"
  no_temporary w
  end

  # Standard input that cannot be read: a closed descriptor, a folder, a
  # file open only for writing.
  for redirection in '<&-' '<.' '0>w.txt'; do
    begin "standard input $redirection"
    status=$(
      cd w || exit 1
      eval "timeout -k 5 10 \"\$tabfunc\" >/dev/null 2>../stderr $redirection"
      echo $?
    )
    errors=$(cat stderr)
    reason="Bad file descriptor"
    [ "$redirection" = '<.' ] && reason="Is a directory"
    expect 1 "tabfunc: standard input: $reason"
    end
  done

  begin "standard input a socket that is reset"
  # The peer sends two loads and a sum, then resets the connection.
  status=$(
    cd w || exit 1
    perl -MIO::Socket::INET -MSocket -e '
      my $server = IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1")
        or die "listen: $!";
      my $client = IO::Socket::INET->new(PeerAddr => "127.0.0.1",
        PeerPort => $server->sockport) or die "connect: $!";
      my $peer = $server->accept;
      my $child = fork();
      if ($child == 0) {
        open(STDIN, "<&", $client) or die;
        exec @ARGV;
      }
      close $client;
      syswrite $peer, "1 A 2 B 3 s.txt\n";
      sleep 1;
      setsockopt($peer, SOL_SOCKET, SO_LINGER, pack("ii", 1, 0));
      close $peer;
      waitpid($child, 0);
      exit($? & 127 ? 128 + ($? & 127) : $? >> 8);' timeout -k 5 10 "$tabfunc" >/dev/null 2>../stderr
    echo $?
  )
  errors=$(cat stderr)
  expect 1 "tabfunc: standard input: Connection reset by peer"
  [ "$(wc -l <w/s.txt)" = 4 ] || fail "the sum written before the reset is not there"
  end

  if command -v python3 >/dev/null 2>&1; then
    begin "standard input a terminal that goes away, SIGHUP ignored"
    status=$(
      cd w || exit 1
      HOME="$work" XDG_STATE_HOME="$work/state" python3 -c '
import os, pty, signal, subprocess, sys, time
master, slave = pty.openpty()
child = subprocess.Popen(sys.argv[1:], stdin=slave, stdout=subprocess.DEVNULL,
    preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
os.close(slave)
os.write(master, b"1 A\n")
time.sleep(1)
os.close(master)
sys.exit(child.wait())' timeout -k 5 10 "$tabfunc" 2>../stderr
      echo $?
    )
    errors=$(cat stderr)
    expect 1 "tabfunc: standard input: Input/output error"
    end
  else
    skip "standard input a terminal that goes away" "no python3 to make a terminal"
  fi

  # A 1 MiB file system that fills up during the write of a sum large
  # enough for the parallel writer, and on one thread the serial one.
  mkdir -p full
  if $is_root && mount -t tmpfs -o size=1m tabfunc-fault full 2>/dev/null; then
    full_disk() {
      begin "a full disk keeps the old file"
      printf 'old\n' >full/old.txt
      in_w "1 L 2 L 3 $work/full/old.txt 7"
      expect 0 "tabfunc: $work/full/old.txt: No space left on device"
      [ "$(cat full/old.txt)" = old ] || fail "old.txt changed"
      no_temporary full
      end
    }
    twice full_disk
    umount full
  else
    skip "a full disk keeps the old file" "cannot mount a tmpfs here (needs root)"
  fi

  # A file with another hard link is written in place, over its old bytes:
  # a failed or stopped write puts them back, and no copy is left.
  in_linked() {
    begin "$1"
    head -c 150000 whole/L >w/r.txt
    ln w/r.txt w/other.txt
    cp w/r.txt w/expected
  }
  in_linked "a failed write in place puts the old bytes back"
  in_w '1 L 2 L 3 r.txt 7' bash -c 'ulimit -f 300 && exec "$0"' "$tabfunc"
  expect 0 "tabfunc: r.txt: File too large"
  cmp -s w/r.txt w/expected && cmp -s w/other.txt w/expected ||
    fail "r.txt holds $(wc -c <w/r.txt) bytes, not its old ones"
  no_temporary w
  end
  # Where the old bytes cannot be copied (past the same limit), the file is
  # not written at all.
  in_linked "a write in place without room for a copy is refused"
  in_w '1 L 2 L 3 r.txt 7' bash -c 'ulimit -f 100 && exec "$0"' "$tabfunc"
  expect 0 "tabfunc: r.txt: File too large; no copy of the old file could be kept to write it in place"
  cmp -s w/r.txt w/expected || fail "r.txt changed"
  no_temporary w
  end

  # As an unprivileged user, a writable file in a folder where no file can
  # be made cannot be replaced, nor can a copy of it be kept beside it: it
  # is written in place once a copy is kept in the temporary folder, which
  # a failed write puts back; where none can be kept there either, it is
  # left as it was. Nothing of the write is left in either folder.
  as_user=()
  if ! $is_root; then
    as_user=(env)
  elif setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    # The user must reach the tables.
    chmod 755 "$work"
  fi
  if [ ${#as_user[@]} -gt 0 ]; then
    # A temporary folder as /tmp is, for the copies.
    mkdir -p copies
    chmod 1777 copies
    # locked NAME FOLDER: a case whose FOLDER holds r.txt, 150,000 bytes
    # that anyone may write, and takes no new file.
    locked() {
      begin "$1"
      chmod 755 w
      mkdir -p "$2"
      head -c 150000 whole/L >"$2/r.txt"
      cp "$2/r.txt" w/expected
      chmod 666 "$2/r.txt"
      chmod 555 "$2"
    }
    # in_locked INPUT TMPDIR [LIMIT]: INPUT as the user, the copies kept in
    # TMPDIR, within a file-size limit of LIMIT KiB where given.
    in_locked() {
      in_w "$1" "${as_user[@]}" env TMPDIR="$2" \
        bash -c 'ulimit -f "$0" && exec "$1"' "${3:-unlimited}" "$tabfunc"
    }
    # kept_whole FOLDER: r.txt holds its old bytes, and no copy is left.
    kept_whole() {
      cmp -s "$1/r.txt" w/expected || fail "r.txt holds $(wc -c <"$1/r.txt") bytes, not its old ones"
      no_temporary "$1"
      no_temporary copies
      chmod 755 "$1"
    }
    locked "a file in a locked folder is written in place, no copy left" w/locked
    in_locked '1 L 2 L 3 locked/r.txt 7' "$work/copies"
    expect 0 ""
    [ "$(wc -l <w/locked/r.txt)" = 200000 ] && [ "$(head -1 w/locked/r.txt)" = "0 0" ] ||
      fail "r.txt holds $(wc -l <w/locked/r.txt) lines, not the sum's 200000"
    no_temporary w/locked
    no_temporary copies
    chmod 755 w/locked
    end
    locked "a failed write into a locked folder puts the old bytes back" w/locked
    in_locked '1 L 2 L 3 locked/r.txt 7' "$work/copies" 300
    expect 0 "tabfunc: locked/r.txt: File too large"
    kept_whole w/locked
    end
    locked "a locked folder whose temporary folder takes no copy either" w/locked
    in_locked '1 L 2 L 3 locked/r.txt 7' "$work/w/locked"
    expect 0 "tabfunc: locked/r.txt: Permission denied; no copy of the old file could be kept to write it in place"
    kept_whole w/locked
    end
    locked "a locked folder where the copy is past the file-size limit" w/locked
    in_locked '1 L 2 L 3 locked/r.txt 7' "$work/copies" 100
    expect 0 "tabfunc: locked/r.txt: File too large; no copy of the old file could be kept to write it in place"
    kept_whole w/locked
    end
    # A full 1 MiB file system, the sum 1.4 MB.
    mkdir -p full-locked
    if $is_root && mount -t tmpfs -o size=1m tabfunc-fault-locked full-locked 2>/dev/null; then
      chmod 755 full-locked
      locked "a failed write into a locked folder on a full disk puts the old bytes back" full-locked/in
      in_locked "1 L 2 L 3 $work/full-locked/in/r.txt 7" "$work/copies"
      expect 0 "tabfunc: $work/full-locked/in/r.txt: No space left on device"
      kept_whole full-locked/in
      end
      umount full-locked
    else
      skip "a failed write into a locked folder on a full disk" "cannot mount a tmpfs here (needs root)"
    fi
  else
    skip "a file in a folder that takes no new file" "no unprivileged user (setpriv)"
  fi

  # The write of a sum large enough for the parallel writer, and on one
  # thread the serial one.
  interrupted_in_place() {
    in_linked "Ctrl-C during a write in place puts the old bytes back"
    rm -f pid status
    # Every write to the file waits 0.2 s, so that Ctrl-C comes in the
    # middle.
    (
      cd w || exit 1
      use_threads
      printf '1 L 2 L 3 r.txt 7' |
        ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
          timeout -k 5 60 strace -f -o /dev/null -P "$work/w/r.txt" \
          -e trace=write -e inject=write:delay_enter=200000 \
          sh -c 'echo $$ >../pid; exec perl -e "\$SIG{INT} = q(DEFAULT); exec @ARGV" "$@"' \
          sh "$tabfunc" >/dev/null 2>../stderr
      echo $? >../status
    ) &
    runner=$!
    # The first new bytes over the old: the file's first line changes.
    for ((i = 0; i < 400; i++)); do
      [ "$(head -c 4 w/r.txt)" != "$(head -c 4 w/expected)" ] && [ -s pid ] && break
      sleep 0.05
    done
    [ "$(head -c 4 w/r.txt)" != "$(head -c 4 w/expected)" ] || fail "the write did not begin"
    kill -INT "$(cat pid)"
    wait "$runner"
    status=$(cat status)
    errors=$(cat stderr)
    expect 0 "tabfunc: r.txt: interrupted"
    cmp -s w/r.txt w/expected || fail "r.txt holds $(wc -c <w/r.txt) bytes, not its old ones"
    no_temporary w
    end
  }
  if command -v strace >/dev/null 2>&1 && strace -o /dev/null true 2>/dev/null; then
    twice interrupted_in_place
  else
    skip "Ctrl-C during a write in place puts the old bytes back" "no strace"
  fi
  $is_root && chmod 700 "$work"

  begin "the end of input where a name is due tells the option's warning"
  in_w '1 seven 2 sparse 3'
  expect 0 "tabfunc: sparse: the sum and the product expect whole-number abscissae one apart
tabfunc: sum: result cut short at 2 of 4 points"
  end

  begin "names as typed: UTF-8 as it is, C1 controls as ?"
  in_w $'1 \xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5.txt 1 a\xc2\x9b2J 1 b\x9b2J\x85 7'
  expect 0 $'tabfunc: \xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5.txt: No such file or directory\ntabfunc: a?2J: No such file or directory\ntabfunc: b?2J?: No such file or directory'
  end

  begin "a cut name keeps its ... in every diagnostic"
  in_w "1 seven 2 sparse 3 $long_name 7"
  expect 0 "tabfunc: sparse: the sum and the product expect whole-number abscissae one apart
tabfunc: $cut_name...: File name too long
tabfunc: $cut_name...: result cut short at 2 of 4 points"
  end
fi

printf '%s: %d hostile inputs: %d passed, %d failed, %d skipped; peak memory %d KiB\n' \
  "$*" "$inputs" "$passed" "$failed" "$skipped" "$peak"
[ "$failed" = 0 ]
