#!/usr/bin/env bash
# A race against root's write of a result file: in a sticky folder that
# everyone may write, another user swaps the result's name, again and
# again, with that of his link to a file of root's, while root writes the
# result there. The result is a file with a second hard link (written in
# place) or a FIFO, each round made afresh. Whatever the swap catches, root's
# file must keep its bytes: the name is looked at once, and what follows
# goes through what that look opened.
# Usage: race_test.sh PATH/TO/tabfunc PATH/TO/swap_names [ROUNDS]
# ROUNDS (default 50) of each kind. Exit status 77 (skipped) without root,
# setpriv or renameat2.
set -u
export LC_ALL=C
[ -x "${1:-}" ] || { echo "$0: ${1:-}: not an executable tabfunc" >&2; exit 2; }
[ -x "${2:-}" ] || { echo "$0: ${2:-}: not an executable swap_names" >&2; exit 2; }
tabfunc=$(realpath "$1")
swap=$(realpath "$2")
rounds=${3:-50}
. "$(dirname "$0")/lib.sh"
work_folder race others
tabfunc=$(for_others "$tabfunc")
swap=$(for_others "$swap")
# The swapper ends with it, even when it is killed.
guard_processes
cd "$work" || exit 1

as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
if [ "$(id -u)" != 0 ] || ! "${as_user[@]}" true 2>/dev/null; then
  echo "skipped: needs root and setpriv to act as another user"
  exit 77
fi
chmod 755 "$work"
: >probe-a
: >probe-b
if ! "$swap" probe-a probe-b 1 2>reason; then
  echo "skipped: no swap of two names here: $(cat reason)"
  exit 77
fi

printf '3\n0 1\n1 3\n2 5\n' >a.txt
printf 'secret\n' >victim.txt
chmod 600 victim.txt
swapper=
at_cleanup '[ -n "$swapper" ] && kill "$swapper" 2>/dev/null'

failed=0
for kind in file fifo; do
  "${as_user[@]}" "$swap" shared/x shared/y &
  swapper=$!
  harmful=0
  declare -A told=()
  for ((round = 0; round < rounds; round++)); do
    rm -rf shared
    mkdir shared
    chmod 1777 shared
    case $kind in
      file) make="printf 'old\n' >shared/x && ln shared/x shared/x-too" ;;
      fifo) make="mkfifo shared/x" ;;
    esac
    "${as_user[@]}" sh -c "$make && ln -s '$work/victim.txt' shared/y"
    # A FIFO that nobody reads would hold the write: the timeout ends it.
    printf '1 a.txt 2 a.txt 3 shared/x 7' |
      timeout -k 5 5 "$tabfunc" >/dev/null 2>err.txt
    if [ "$(cat victim.txt)" != secret ] || [ "$(stat -c %a victim.txt)" != 600 ]; then
      harmful=$((harmful + 1))
      printf 'secret\n' >victim.txt
      chmod 600 victim.txt
    fi
    said=$(head -1 err.txt)
    told[${said:-(nothing)}]=$((${told[${said:-(nothing)}]:-0} + 1))
  done
  kill "$swapper" 2>/dev/null
  wait "$swapper" 2>/dev/null
  swapper=
  printf '%s: %d rounds, %d harmful;' "$kind" "$rounds" "$harmful"
  for said in "${!told[@]}"; do printf ' %d x "%s"' "${told[$said]}" "$said"; done
  echo
  [ "$harmful" = 0 ] || failed=$((failed + 1))
  unset told
done
[ "$failed" = 0 ]
