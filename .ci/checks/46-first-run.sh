#!/usr/bin/env bash
# A newcomer's first run: in a fresh copy of the source tree, the README's
# first command alone builds the program and starts it in examples/, where
# the example tables load; cmake --install then puts in place exactly the
# files that the README's Install lists, and the installed program runs.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/lib.sh
need_packages cmake make g++ pkg-config libedit-dev

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

first=$(grep -m1 '^cmake -S \. -B build && ' README.md)
work=$(mktemp -d "${TMPDIR:-/tmp}/tabfunc-first-run-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/source"
# The tree as a newcomer gets it: no build folder, no results of a session.
tar -c --exclude='./build*' --exclude=./.git --exclude='./examples/*.png' \
  --exclude='./examples/sum.txt' --exclude='./examples/product.txt' \
  --exclude='./examples/interpolated.txt' --exclude='./examples/line.txt' . |
  tar -x -C "$work/source"

# The session's words on standard input; a table that cannot be found is
# told on standard error.
status=0
(cd "$work/source" && printf '1 first.txt 2 second.txt 7\n' |
  bash -e -c "$first" >"$work/out.txt" 2>"$work/err.txt") || status=$?
if [ "$status" = 0 ] && grep -qx '7 - Exit' "$work/out.txt" &&
  ! grep -q '^tabfunc: ' "$work/err.txt"; then
  pass
else
  fail "the README's first command (status $status):"$'\n'"$(tail -n 5 "$work/err.txt")"
fi

prefix="$work/prefix"
if cmake --install "$work/source/build" --prefix "$prefix" >"$work/install.txt" 2>&1; then
  pass
else
  fail "cmake --install after the first command:"$'\n'"$(tail -n 5 "$work/install.txt")"
fi

# The Install section's list: a path in backquotes at the start of each
# item; a folder's item names the files in it after the colon.
listed=$(sed -n '/^## Install/,/^## /p' README.md | awk '
  /^- `/ { if (item != "") print item; item = $0; next }
  item != "" && /^  / { item = item " " $0; next }
  item != "" { print item; item = "" }
  END { if (item != "") print item }' |
  while IFS= read -r item; do
    path=$(sed 's/^- `\([^`]*\)`.*/\1/' <<<"$item")
    if [[ $path == */ ]]; then
      sed 's/^- `[^`]*`//' <<<"$item" | grep -o '`[^`]*`' | tr -d '`' |
        sed "s|^|$path|"
    else
      echo "$path"
      sed 's/^- `[^`]*`//' <<<"$item" | grep -o '`[^`]*`' | tr -d '`' |
        grep '/' || true
    fi
  done | sort)
installed=$(cd "$prefix" 2>/dev/null && find . -type f | sed 's|^\./||' | sort)
[ -n "$listed" ] && [ "$listed" = "$installed" ] && pass ||
  fail "the README's Install lists:"$'\n'"$listed"$'\n'"--- installed:"$'\n'"$installed"

got=$(cd "$prefix/share/doc/tabfunc/examples" 2>/dev/null &&
  printf '1 first.txt 2 second.txt 3 %s/sum.txt 7' "$work" | "$prefix/bin/tabfunc" >/dev/null &&
  tr '\n' ' ' <"$work/sum.txt") || true
[ "$got" = "2 11 3 12.5 4 15 5 18.5 6 23 " ] && pass ||
  fail "the installed tabfunc wrote the sum \"$got\""
zcat "$prefix/share/man/man1/tabfunc.1.gz" 2>/dev/null | cmp -s - doc/tabfunc.1 && pass ||
  fail "the installed manual page is not doc/tabfunc.1"

echo "first run: $passed passed, $failed failed"
[ "$failed" = 0 ]
