#!/usr/bin/env bash
# Whole-program cases: the built tabfunc driven through a pipe on standard
# input, as a user's script would drive it.
# Usage: cli_test.sh PATH/TO/tabfunc
set -u
[ -x "${1:-}" ] || { echo "$0: ${1:-}: not an executable tabfunc" >&2; exit 2; }
tabfunc=$(realpath "$1")
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tabfunc-cli-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

printf '3\n0 1\n1 3\n2 5\n' >a.txt
printf '4\n1 2\n2 2\n3 2\n4 2\n' >b.txt
printf '6\n0 2\n1 2.9\n2 4.2\n3 4.8\n4 6.1\n5 7.2\n' >fit.txt
printf '1\n0 1\n' >one.txt
printf '6\n0 1\n1 1\n2 1\n3 1\n4 1\n5 1\n' >ones.txt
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
  printf '%s' "$input" | timeout 10 "$tabfunc" >stdout.txt 2>stderr.txt
  status=$?
  local before=$failed
  [ "$status" = "$want_status" ] || fail "exit status $status, expected $want_status"
  [ "$(cat stderr.txt)" = "$want_err" ] || fail "stderr: $(cat stderr.txt)"
  local want_out=""
  for ((i = 0; i < menus; i++)); do want_out+="$menu"$'\n'; done
  [ "$(cat stdout.txt; echo .)" = "$want_out." ] || fail "standard output is not $menus menus"
  if [ "$file" != - ]; then
    if [ "$want_file" = '!' ]; then
      [ ! -e "$file" ] || fail "$file exists"
    else
      [ "$(cat "$file"; echo .)" = "$want_file." ] || fail "$file holds: $(cat "$file")"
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
check "fit of one point is nan" "1 one.txt 2 one.txt 4 p.txt 6 out.txt 7" \
  out.txt $'0 nan\n' "" 0 5
check "ignored numbers" "8 0 -3 7" - '' "" 0 4
check "not a number" "abc 7" - '' "tabfunc: abc: not a menu number" 0 2
check "end of input at the menu" "1 a.txt" - '' "" 0 2
check "end of input at a file name" "1 a.txt 3" out.txt '!' "" 0 2
check "missing file" "1 nothing.txt 7" - '' \
  "tabfunc: nothing.txt: No such file or directory" 0 2
check "folder as a table" "1 folder 7" - '' \
  "tabfunc: folder: Is a directory" 0 2
check "sum without tables" "3 out.txt 7" out.txt '!' \
  "tabfunc: out.txt: no tables: choose options 1 and 2 first" 0 2
check "full disk" "1 a.txt 2 a.txt 3 /dev/full 7" - '' \
  "tabfunc: /dev/full: No space left on device" 0 4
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
  out=$(timeout 10 "$tabfunc" "$@" </dev/null 2>stderr.txt)
  status=$?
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

printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" = 0 ]
