#!/usr/bin/env bash
# The manual page: renders without a warning, carries the version being
# built, names every diagnostic the program prints in the form the page
# gives it, and is installed by cmake --install beside the program.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/lib.sh
need_packages cmake make g++ pkg-config libedit-dev groff-base mandoc

page=doc/tabfunc.1
passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

out=$(groff -man -ww -z "$page" 2>&1) || out="exit status $?: $out"
[ -z "$out" ] && pass || fail "groff -man -ww -z: $out"
out=$(mandoc -T lint -W style "$page" 2>&1) || out="exit status $?: $out"
[ -z "$out" ] && pass || fail "mandoc -T lint: $out"

version=$(sed -n 's/^project(tabfunc VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
grep -q "^\.TH TABFUNC 1 [0-9-]* \"tabfunc $version\"" "$page" && pass ||
  fail "the .TH line does not name tabfunc $version"

program_build
tabfunc=$(realpath "$build/tabfunc")

# The page as plain text, one paragraph a line, so that a phrase is never
# broken or hyphenated.
text=$(groff -man -Tascii -P-cbou -rLL=1000n -rHY=0 "$page" 2>/dev/null)
lines=$(sed 's/^ *//' <<<"$text")
# A tag line may list several reasons: "No such file or directory, ...".
items=$(printf '%s\n' "$lines"; sed 's/, /\n/g' <<<"$lines")
menu=$(printf '' | "$tabfunc")
while IFS= read -r line; do
  grep -qxF -- "$line" <<<"$lines" && pass || fail "menu line not in the page: $line"
done <<<"$menu"

work=$(mktemp -d "${TMPDIR:-/tmp}/tabfunc-manual-XXXXXX")
trap 'rm -rf "$work"' EXIT
(
  cd "$work"
  printf '3\n0 1\n1 3\n2 5\n' >a.txt
  printf '7\n0 1\n1 1\n2 1\n3 1\n4 1\n5 1\n6 1\n' >seven.txt
  printf '2\n3 1\n10 1\n' >sparse.txt
  printf '3\n0.5 1\n1.5 1\n2.5 1\n' >shifted.txt
  printf '2\n2 1\n1 1\n' >falling.txt
  printf '1\n1e10 1\n' >far.txt
  printf '6\n' >large.txt
  printf '6\n' >large_ones.txt
  for k in 0 1 2 3 4 5; do
    printf '10000000%d %d.%d\n' "$k" "$((6 + k))" "$k" >>large.txt
    printf '10000000%d 1\n' "$k" >>large_ones.txt
  done
  printf ' \n' >empty.txt
  printf 'x\n' >count_word.txt
  printf '0\n' >count_zero.txt
  printf '3000000000\n' >count_big.txt
  printf '2\n-2147483648 1\n2147483647 2\n' >wide.txt
  printf '3\n0 1\n' >short.txt
  printf '1\n0 abc\n' >word.txt
  printf '1\n0 1e400\n' >huge.txt
  printf '2 11\n3 12.5\n4 15\n5 18.5\n6 23\n' >result.txt
  printf '1\n0 1\n2\n' >one_more.txt
  printf '0 11\n1 12.5\n' >result_zero.txt
  printf '3\n0,5 1\n' >comma.txt
  mkdir folder
  # Always full; the machine's own /dev/full is never a result here.
  mknod full c 1 7 2>/dev/null || true
)

# diagnostic INPUT LINE FORM: the session INPUT prints LINE on standard error
# (after the warnings of its loads), and the page lists the reason as FORM
# (its placeholders in place of the session's words and counts).
diagnostic() {
  local input=$1 want=$2 form=$3 got
  got=$(cd "$work" && printf '%s' "$input" | timeout -k 5 10 "$tabfunc" 2>&1 >/dev/null) || true
  if [ "$got" != "$want" ]; then
    fail "\"$input\" printed \"$got\", expected \"$want\""
  elif ! grep -qxF -- "$form" <<<"$items"; then
    fail "the page does not list the reason \"$form\""
  else
    pass
  fi
}

long=$(printf 'n%.0s' {1..300})
diagnostic "abc 7" "tabfunc: abc: not a menu number" "not a menu number"
diagnostic "1 $long 7" "tabfunc: $long: File name too long" "File name too long"
diagnostic "1 missing.txt 7" "tabfunc: missing.txt: No such file or directory" \
  "No such file or directory"
diagnostic "1 folder 7" "tabfunc: folder: Is a directory" "Is a directory"
diagnostic "1 empty.txt 7" "tabfunc: empty.txt: no point count" "no point count"
diagnostic "1 count_word.txt 7" \
  'tabfunc: count_word.txt: point count "x" is not a whole number' \
  'point count "word" is not a whole number'
diagnostic "1 count_zero.txt 7" "tabfunc: count_zero.txt: point count 0 is below 1" \
  "point count word is below 1"
diagnostic "1 count_big.txt 7" \
  "tabfunc: count_big.txt: point count 3000000000 is above 2147483647" \
  "point count word is above 2147483647"
diagnostic "1 short.txt 7" "tabfunc: short.txt: 3 points announced, 1 found" \
  "N points announced, M found"
diagnostic "1 word.txt 7" 'tabfunc: word.txt: "abc" is not a number' \
  '"word" is not a number'
diagnostic "1 huge.txt 7" 'tabfunc: huge.txt: "1e400" is out of the double range' \
  '"word" is out of the double range'
diagnostic "3 out.txt 7" "tabfunc: out.txt: no tables: choose options 1 and 2 first" \
  "no tables: choose options 1 and 2 first"
diagnostic "1 a.txt 4 out.txt 7" \
  "tabfunc: out.txt: no second table: choose option 2 first" \
  "no second table: choose option 2 first"
diagnostic "2 a.txt 3 out.txt 7" \
  "tabfunc: out.txt: no first table: choose option 1 first" \
  "no first table: choose option 1 first"
diagnostic "5 out.txt 7" "tabfunc: out.txt: no sum to interpolate: choose option 3 first" \
  "no sum to interpolate: choose option 3 first"
diagnostic "6 out.txt 7" \
  "tabfunc: out.txt: no product to approximate: choose option 4 first" \
  "no product to approximate: choose option 4 first"
grid="the sum and the product expect whole-number abscissae one apart"
diagnostic "1 shifted.txt 7" "tabfunc: shifted.txt: $grid" "$grid"
diagnostic "1 shifted.txt 2 sparse.txt 3 out.txt 7" \
  "tabfunc: shifted.txt: $grid
tabfunc: sparse.txt: $grid
tabfunc: out.txt: no common grid point: first table x 0.5 to 2.5, second table x 3 to 10" \
  "no common grid point: first table x A to B, second table x C to D"
diagnostic "1 a.txt 2 falling.txt 3 out.txt 7" \
  "tabfunc: falling.txt: $grid
tabfunc: out.txt: empty result grid" "empty result grid"
diagnostic "1 wide.txt 2 wide.txt 3 s.txt 5 out.txt 7" \
  "tabfunc: wide.txt: $grid
tabfunc: wide.txt: $grid
tabfunc: out.txt: grid of 8589934591 points is too large" "grid of N points is too large"
diagnostic "1 result.txt 7" \
  "tabfunc: result.txt: 5 more numbers follow the 2 announced points; a result file has no count line" \
  "K more numbers follow the N announced points; a result file has no count line"
diagnostic "1 one_more.txt 7" \
  "tabfunc: one_more.txt: 1 more number follows the 1 announced point; a result file has no count line" \
  "K more numbers follow the N announced points; a result file has no count line"
result_form="looks like a result file (x y lines, no point count); a table file starts with its point count"
diagnostic "1 result_zero.txt 7" "tabfunc: result_zero.txt: $result_form" "$result_form"
diagnostic "1 comma.txt 7" \
  'tabfunc: comma.txt: "0,5" is not a number; numbers take a decimal point, not a comma' \
  "reason; numbers take a decimal point, not a comma"
diagnostic "1 far.txt 2 far.txt 3 out.txt 7" \
  "tabfunc: out.txt: abscissa beyond the integer range" \
  "abscissa beyond the integer range"
diagnostic "1 seven.txt 2 sparse.txt 3 out.txt 7" \
  "tabfunc: sparse.txt: $grid
tabfunc: out.txt: result cut short at 2 of 4 points" \
  "result cut short at K of N points"
diagnostic "1 large.txt 2 large_ones.txt 4 p.txt 6 out.txt 7" \
  "tabfunc: out.txt: textbook sums lost digits: accurate line written" \
  "textbook sums lost digits: accurate line written"
if [ -c "$work/full" ]; then
  diagnostic "1 a.txt 2 a.txt 3 full 7" \
    "tabfunc: full: No space left on device" "No space left on device"
else
  echo "skip the full device's diagnostic: no device node can be made here"
fi

# Faults a session cannot make through its input alone.
got=$(cd "$work" && timeout -k 5 10 "$tabfunc" <&- 2>&1 >/dev/null) || true
if [ "$got" != "tabfunc: standard input: Bad file descriptor" ]; then
  fail "a closed standard input printed \"$got\""
elif ! grep -qxF -- "standard input: reason" <<<"$items"; then
  fail "the page does not list the reason \"standard input: reason\""
else
  pass
fi
# A thread count that cannot be used is told once, above the first menu.
processors=$(nproc)
threads_word=threads
[ "$processors" = 1 ] && threads_word=thread
got=$(cd "$work" && printf '7' | TABFUNC_THREADS=abc timeout -k 5 10 "$tabfunc" 2>&1 >/dev/null) || true
if [ "$got" != "tabfunc: TABFUNC_THREADS: \"abc\" is not a whole number from 1 to 256; using $processors $threads_word" ]; then
  fail "TABFUNC_THREADS=abc printed \"$got\""
elif ! grep -qxF -- '"value" is not a whole number from 1 to 256; using N threads' <<<"$items"; then
  fail "the page does not list the reason for TABFUNC_THREADS"
else
  pass
fi
# A file with a second hard link is written in place, once a copy of its
# old bytes is kept; past a file-size limit that takes no copy, it is not
# written at all.
awk 'BEGIN { print 2000; for (i = 0; i < 2000; i++) print i, i }' >"$work/big.txt"
head -c 12000 "$work/big.txt" >"$work/linked.txt"
ln -f "$work/linked.txt" "$work/other-name.txt"
got=$(cd "$work" && printf '1 big.txt 2 big.txt 3 linked.txt 7' |
  bash -c 'ulimit -f 8 && exec "$0"' "$tabfunc" 2>&1 >/dev/null) || true
if [ "$got" != "tabfunc: linked.txt: File too large; no copy of the old file could be kept to write it in place" ]; then
  fail "a write in place past the file-size limit printed \"$got\""
elif ! grep -qxF -- "reason; no copy of the old file could be kept to write it in place" <<<"$items"; then
  fail "the page does not list the reason \"reason; no copy of the old file could be kept to write it in place\""
else
  pass
fi

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/tabfunc share/man/man1/tabfunc.1.gz share/doc/tabfunc/copyright \
  share/doc/tabfunc/examples/first.txt \
  share/doc/tabfunc/examples/second.txt share/doc/tabfunc/examples/plot.gp; do
  [ -e "$prefix/$file" ] && pass || fail "cmake --install did not install $file"
done
got=$(cd "$prefix/share/doc/tabfunc/examples" &&
  printf '1 first.txt 2 second.txt 3 %s/sum.txt 7' "$work" | "$prefix/bin/tabfunc" >/dev/null &&
  tr '\n' ' ' <"$work/sum.txt") || true
[ "$got" = "2 11 3 12.5 4 15 5 18.5 6 23 " ] && pass ||
  fail "the installed tabfunc wrote the sum \"$got\""

# The options the page documents, and their answers.
[ "$("$tabfunc" --version)" = "tabfunc $version" ] && pass ||
  fail "tabfunc --version printed \"$("$tabfunc" --version)\""
"$tabfunc" --help | grep -q "man tabfunc" && pass || fail "tabfunc --help does not point at the page"
for option in --help --version; do
  grep -qE -- "^$option( |$)" <<<"$lines" && pass || fail "the page does not list $option"
done

# The examples run as they stand, pasted into a shell in an empty folder;
# the session typed at a terminal is not a shell's.
examples=$(sed -n '/^EXAMPLES/,/^\(SEE ALSO\|   At a terminal\)$/p' <<<"$text" |
  sed -n '/^ \{10,\}/p' | sed 's/^ *//' | grep -v '^tabfunc: ')
got=$(mkdir "$work/examples" && cd "$work/examples" &&
  PATH="$(dirname "$tabfunc"):$PATH" bash -e -c "$examples" 2>&1 | tr '\n' ' ')
[ "$got" = "2 11 3 12.5 4 15 5 18.5 6 23 2 24 3 38.5 4 54 5 67.5 6 76 2 25.4 3 38.7 4 52 5 65.3 6 78.6 tabfunc: missing.txt: No such file or directory " ] &&
  pass || fail "the examples printed \"$got\""

echo "manual: $passed passed, $failed failed"
[ "$failed" = 0 ]
