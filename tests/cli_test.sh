#!/usr/bin/env bash
# Whole-program cases: the built tabfunc driven through a pipe on standard
# input, as a user's script would drive it.
# Usage: cli_test.sh PATH/TO/tabfunc
# A cross-built tabfunc runs under TABFUNC_RUNNER (such as "wine" or
# "qemu-aarch64 -L /usr/aarch64-linux-gnu"); a tabfunc.exe writes its result
# files, menus and diagnostics with CR LF line ends, as Windows text files.
set -u
[ -x "${1:-}" ] || { echo "$0: ${1:-}: not an executable tabfunc" >&2; exit 2; }
tabfunc=$(realpath "$1")
read -r -a runner <<<"${TABFUNC_RUNNER:-}"
line_end=$'\n'
[[ "$tabfunc" == *.exe ]] && line_end=$'\r\n'
# as_written TEXT: TEXT with its line ends as the program writes them, and
# a full stop, which keeps the last line end from command substitution.
as_written() { printf '%s.' "${1//$'\n'/$line_end}"; }
source=$(cd "$(dirname "$0")/.." && pwd)
. "$source/tests/lib.sh"
work_folder cli
cd "$work" || exit 1

printf '3\n0 1\n1 3\n2 5\n' >a.txt
printf '4\n1 2\n2 2\n3 2\n4 2\n' >b.txt
printf '6\n0 2\n1 2.9\n2 4.2\n3 4.8\n4 6.1\n5 7.2\n' >fit.txt
printf '1\n0 1\n' >one.txt
printf '6\n0 1\n1 1\n2 1\n3 1\n4 1\n5 1\n' >ones.txt
printf '6\n100000000 5.95255140645968\n100000001 7.0193815260053025\n100000002 7.964991961779728\n100000003 9.049562041592312\n100000004 10.109659710921035\n100000005 11.129203311279648\n' >far.txt
printf '6\n100000000 1\n100000001 1\n100000002 1\n100000003 1\n100000004 1\n100000005 1\n' >far_ones.txt
# Step (1 - 0 + 1) / 4 = 0.5 against whole.txt's 1: a sum of 2 of 3 points.
printf '4\n0 1\n0.25 2\n0.5 3\n1 4\n' >half.txt
printf '2\n0 10\n1 20\n' >whole.txt
printf '\357\273\2773\n0 1\n1 3\n2 5\n' >bom.txt
printf '2 11\n3 12.5\n4 15\n5 18.5\n6 23\n' >sum.txt
printf '3\n0 1\n0.5 2\n1 3\n' >halves.txt
mkdir folder

menu='1 - Input name of file with meanings of the first function
2 - Input name of file with meanings of the second function
3 - Summarize functions
4 - Multiply functions
5 - Interpolate functions
6 - Approximate functions
7 - Exit'

passed=0
failed=0
fail() {
  printf 'FAIL %s: %s\n' "$name" "$1"
  failed=$((failed + 1))
}

# check NAME INPUT FILE EXPECTED_FILE_TEXT EXPECTED_STDERR STATUS MENUS
# FILE '-' means no file is checked; EXPECTED_FILE_TEXT '!' means FILE must
# not exist.
check() {
  name=$1 input=$2 file=$3 want_file=$4 want_err=$5 want_status=$6 menus=$7
  rm -f out.txt
  printf '%s' "$input" | timeout -k 5 10 "${runner[@]}" "$tabfunc" >stdout.txt 2>stderr.txt
  status=$?
  local before=$failed
  [ "$status" = "$want_status" ] || fail "exit status $status, expected $want_status"
  [ "$(cat stderr.txt; echo .)" = "$(as_written "${want_err:+$want_err$'\n'}")" ] ||
    fail "stderr: $(cat stderr.txt)"
  local want_out=""
  for ((i = 0; i < menus; i++)); do want_out+="$menu"$'\n'; done
  [ "$(cat stdout.txt; echo .)" = "$(as_written "$want_out")" ] ||
    fail "standard output is not $menus menus"
  if [ "$file" != - ]; then
    if [ "$want_file" = '!' ]; then
      [ ! -e "$file" ] || fail "$file exists"
    else
      [ "$(cat "$file"; echo .)" = "$(as_written "$want_file")" ] ||
        fail "$file holds: $(cat "$file")"
    fi
  fi
  [ "$failed" = "$before" ] && passed=$((passed + 1))
}

check "sum over the common range" "1 a.txt 2 b.txt 3 out.txt 7" out.txt \
  $'1 5\n2 7\n' "" 0 4
check "sum on one line with the number" "1a.txt 2b.txt 3out.txt 7" out.txt \
  $'1 5\n2 7\n' "" 0 4
check "product" "1 a.txt 2 b.txt 4 out.txt 7" out.txt $'1 6\n2 10\n' "" 0 4
check "interpolated sum" "1 a.txt 2 a.txt 3 s.txt 5 out.txt 7" out.txt \
  $'0 2\n0.5 4\n1 6\n1.5 8\n2 10\n' "" 0 5
check "fit of six points" "1 fit.txt 2 ones.txt 4 p.txt 6 out.txt 7" out.txt \
  $'0 1.94762\n1 2.9819\n2 4.01619\n3 5.05048\n4 6.08476\n5 7.11905\n' "" 0 5
# The textbook sums would give 6.089 7.06842 8.04785 9.02727 10.0067 10.9861.
check "fit of large abscissae" "1 far.txt 2 far_ones.txt 4 p.txt 6 out.txt 7" out.txt \
  $'1e+008 5.94908\n1e+008 6.98447\n1e+008 8.01986\n1e+008 9.05525\n1e+008 10.0906\n1e+008 11.126\n' \
  "tabfunc: out.txt: textbook sums lost digits: accurate line written" 0 5
check "fit of one point is nan" "1 one.txt 2 one.txt 4 p.txt 6 out.txt 7" \
  out.txt $'0 nan\n' "" 0 5
check "a sum cut short is written with a warning" "1 half.txt 2 whole.txt 3 out.txt 7" \
  out.txt $'0 11\n0.5 22\n' \
  $'tabfunc: half.txt: the sum and the product expect whole-number abscissae one apart\ntabfunc: out.txt: result cut short at 2 of 3 points' 0 4
check "ignored numbers" "8 0 -3 7" - '' "" 0 4
check "not a number" "abc 7" - '' "tabfunc: abc: not a menu number" 0 2
check "end of input at the menu" "1 a.txt" - '' "" 0 2
# The option's own diagnostic is still told, under the option's name.
check "end of input at a file name" "1 a.txt 3" out.txt '!' \
  "tabfunc: sum: no second table: choose option 2 first" 0 2
check "end of input at the file name of an option without tables" "4" \
  out.txt '!' "tabfunc: product: no tables: choose options 1 and 2 first" 0 1
check "missing file" "1 nothing.txt 7" - '' \
  "tabfunc: nothing.txt: No such file or directory" 0 2
check "folder as a table" "1 folder 7" - '' \
  "tabfunc: folder: Is a directory" 0 2
check "sum without tables" "3 out.txt 7" out.txt '!' \
  "tabfunc: out.txt: no tables: choose options 1 and 2 first" 0 2
if [ "$line_end" != $'\n' ]; then
  echo "skip full disk: Windows has no /dev/full"
elif full_device full; then
  check "full disk" "1 a.txt 2 a.txt 3 full 7" - '' \
    "tabfunc: full: No space left on device" 0 4
else
  echo "skip full disk: no device node can be made here"
fi
check "missing folder" "1 a.txt 2 a.txt 3 no/such/out.txt 7" - '' \
  "tabfunc: no/such/out.txt: No such file or directory" 0 4
check "folder as a result" "1 a.txt 2 a.txt 3 folder 7" - '' \
  "tabfunc: folder: Is a directory" 0 4
check "table file with a byte-order mark" "1 bom.txt 2 b.txt 3 out.txt 7" out.txt \
  $'1 5\n2 7\n' "" 0 4
check "result file loaded as a table" "1 sum.txt 7" - '' \
  "tabfunc: sum.txt: 5 more numbers follow the 2 announced points; a result file has no count line" 0 2
check "abscissae half a unit apart" "1 halves.txt 7" - '' \
  "tabfunc: halves.txt: the sum and the product expect whole-number abscissae one apart" 0 2

# arguments NAME ARGUMENTS... : what tabfunc prints for them, and its status.
arguments() {
  name=$1
  shift
  out=$(timeout -k 5 10 "${runner[@]}" "$tabfunc" "$@" </dev/null 2>stderr.txt)
  status=$?
  # Windows ends its lines with CR LF.
  out=${out//$'\r'/}
  sed -i 's/\r$//' stderr.txt
}
arguments "--version" --version
[ "$status:$out:$(cat stderr.txt)" = "0:tabfunc $(sed -n 's/^project(tabfunc VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt"):" ] &&
  passed=$((passed + 1)) || fail "status $status, printed \"$out\", $(cat stderr.txt)"
arguments "--help" --help
[[ $status = 0 && $out == Usage:* && $out == *"man tabfunc"* && $out != *"$menu"* && ! -s stderr.txt ]] &&
  passed=$((passed + 1)) || fail "status $status, printed \"$out\", $(cat stderr.txt)"
arguments "--help after another argument" other --help
[[ $status = 0 && $out == Usage:* ]] && passed=$((passed + 1)) || fail "status $status"
arguments "other arguments are ignored" -x first.txt --verbose
[ "$status:$out" = "0:$menu" ] && passed=$((passed + 1)) || fail "status $status, printed \"$out\""

# A table file of another form: what it looks like is told. A result file
# gets one reason whatever its first x makes of the count.
printf '0 24\n1 38.5\n' >r0.txt
printf -- '-2 24\n-1 38.5\n' >r-2.txt
printf '100 24\n101 38.5\n' >r100.txt
printf '3\n0,5 1\n1 3\n2 5\n' >comma.txt
printf '3\n0,1\n1,3\n2,5\n' >csv.txt
printf 'x y\n0 1\n1 3\n' >header.txt
result_form="looks like a result file (x y lines, no point count); a table file starts with its point count"
for first_x in 0 -2 100; do
  check "result file with the first x $first_x" "1 r$first_x.txt 7" - '' \
    "tabfunc: r$first_x.txt: $result_form" 0 2
done
check "decimal comma" "1 comma.txt 7" - '' \
  'tabfunc: comma.txt: "0,5" is not a number; numbers take a decimal point, not a comma' 0 2
check "comma-separated values" "1 csv.txt 7" - '' \
  'tabfunc: csv.txt: "0,1" is not a number; numbers are separated by spaces, not commas' 0 2
check "header line" "1 header.txt 7" - '' \
  'tabfunc: header.txt: point count "x" is not a whole number; a table file starts with its point count, with no header line' 0 2
# No limit of the program's own on a file name's length.
name150=$(printf 'n%.0s' {1..150})
check "a result name of 150 characters" "1 a.txt 2 a.txt 3 $name150 7" "$name150" \
  $'0 2\n1 6\n2 10\n' "" 0 4
if [ "$line_end" = $'\n' ]; then
  name300=$(printf 'n%.0s' {1..300})
  check "a name past the file system's limit" "1 $name300 7" - '' \
    "tabfunc: $name300: File name too long" 0 2
fi
arguments "an unknown option" --bogus
[ "$status:$out:$(cat stderr.txt)" = "0:$menu:tabfunc: unrecognized option '--bogus'; see tabfunc --help" ] &&
  passed=$((passed + 1)) || fail "status $status, printed \"$out\", $(cat stderr.txt)"
arguments "short options and a file name" -h -V first.txt
[ "$status:$out:$(cat stderr.txt)" = "0:$menu:tabfunc: unrecognized option '-h'; see tabfunc --help
tabfunc: unrecognized option '-V'; see tabfunc --help
tabfunc: ignoring argument 'first.txt': file names are typed at the menu; see tabfunc --help" ] &&
  passed=$((passed + 1)) || fail "status $status, printed \"$out\", $(cat stderr.txt)"

# A result named by standard output (a link of the test's own, as the
# machine's /dev/stdout is) while it is a pipe: written into the pipe
# between the menus.
name="standard output through a pipe"
if [ "$line_end" = $'\n' ]; then
  ln -sf /proc/self/fd/1 stdout-link
  printf '1 a.txt 2 b.txt 3 stdout-link 7' |
    timeout -k 5 10 "${runner[@]}" "$tabfunc" 2>stderr.txt | grep -x '[12] [57]' >piped.txt
  [ "$(cat piped.txt)" = $'1 5\n2 7' ] && [ ! -s stderr.txt ] &&
    passed=$((passed + 1)) || fail "piped: $(cat piped.txt), $(cat stderr.txt)"
else
  echo "skip $name: Windows has no descriptor links"
fi

printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" = 0 ]
