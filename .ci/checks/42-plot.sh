#!/usr/bin/env bash
# examples/plot.gp: after the README's example session, gnuplot draws it into
# a PNG without a warning. Skipped only where gnuplot cannot be installed.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/lib.sh
need_packages cmake make g++
if ! need_packages gnuplot-nox && ! command -v gnuplot >/dev/null; then
  echo "plot: skipped: gnuplot cannot be installed here"
  exit 0
fi

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

program_build

# The session exactly as the README gives it, in a copy of examples/ whose
# ../build is this check's build.
session=$(grep -m1 "^printf '1 first.txt" README.md)
work=$(mktemp -d "${TMPDIR:-/tmp}/tabfunc-plot-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/examples"
cp examples/first.txt examples/second.txt examples/plot.gp "$work/examples"
ln -s "$(realpath "$build")" "$work/build"
(cd "$work/examples" && eval "$session")
for file in sum.txt product.txt interpolated.txt line.txt; do
  [ -s "$work/examples/$file" ] && pass || fail "the README's session made no $file"
done

warnings=$(cd "$work/examples" && gnuplot plot.gp 2>&1) && pass || fail "gnuplot failed"
[ -z "$warnings" ] && pass || fail "gnuplot said: $warnings"
png="$work/examples/plot.png"
[ "$(head -c 8 "$png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] &&
  pass || fail "plot.gp wrote no PNG"
warnings=$(cd "$work/examples" && gnuplot -e "out='other.png'" plot.gp 2>&1) &&
  [ -z "$warnings" ] && [ -s "$work/examples/other.png" ] && pass ||
  fail "gnuplot -e \"out='other.png'\" plot.gp wrote no other.png: $warnings"
grep -q '](doc/plot.png)' README.md && [ -s doc/plot.png ] && pass ||
  fail "README.md does not show doc/plot.png"

# A session of one's own, 50 points and names of its own, no interpolation,
# drawn by plot.gp from where it lies into the session's folder: the axes
# take in all of the data.
mkdir "$work/own"
(
  cd "$work/own"
  awk 'BEGIN { print 50; for (i = 0; i < 50; i++) print i, i * i }' >a.txt
  awk 'BEGIN { print 50; for (i = 0; i < 50; i++) print i + 10, 100 - i }' >b.txt
  printf '1 a.txt 2 b.txt 3 s.txt 4 p.txt 6 l.txt 7' | "$(realpath "../build")/tabfunc" >/dev/null
)
names="first='a.txt'; second='b.txt'; sum='s.txt'; product='p.txt'; interpolated=''; line='l.txt'; out='own.png'"
warnings=$(cd "$work/own" && gnuplot -e "$names" "$work/examples/plot.gp" 2>&1) &&
  [ -z "$warnings" ] && [ -s "$work/own/own.png" ] && pass ||
  fail "plot.gp on a session of one's own wrote no own.png: $warnings"
range=$(cd "$work/own" && gnuplot -e "$names" "$work/examples/plot.gp" \
  -e 'print GPVAL_X_MIN <= 0 && GPVAL_X_MAX >= 59 && GPVAL_Y_MAX >= 145000' 2>&1)
[ "$range" = 1 ] && pass || fail "plot.gp's axes do not take in the session's data: $range"

echo "plot: $passed passed, $failed failed"
[ "$failed" = 0 ]
