#!/usr/bin/env bash
# The line editor's history file, on a pseudo-terminal of its own (pty_run):
# kept only in a folder of the user's own, refused with one warning where
# it or the folder is a link, another user's or writable by others (links
# and files planted by another user, where root can act as one); two runs
# that end together keep the lines of both; a save that cannot be written
# whole (a full disk) leaves the old file as it was.
# Usage: history_test.sh PATH/TO/tabfunc PATH/TO/pty_run
# Exit status 77 (skipped) where there is no pseudo-terminal or no line
# editor.
set -u
export LC_ALL=C
[ -x "${1:-}" ] || { echo "$0: ${1:-}: not an executable tabfunc" >&2; exit 2; }
[ -x "${2:-}" ] || { echo "$0: ${2:-}: not an executable pty_run" >&2; exit 2; }
tabfunc=$(realpath "$1")
pty_run=$(realpath "$2")
. "$(dirname "$0")/lib.sh"
work_folder history others
tabfunc=$(for_others "$tabfunc")
# The runs on terminals of their own end with it, even when it is killed.
guard_processes
cd "$work" || exit 1
export HOME="$work/home" XDG_STATE_HOME="$work/state"
mkdir -p "$HOME"
history=$XDG_STATE_HOME/tabfunc/history
off='; the history is off for this run'

# session TEXT: tabfunc run on the terminal, TEXT typed; its standard error
# in err.txt.
session() {
  "$pty_run" --err err.txt --type "$1" --screen screen.txt -- "$tabfunc" >/dev/null
}
if ! session $'7\n'; then
  echo "skipped: no pseudo-terminal here"
  exit 77
fi
if [ ! -d "$XDG_STATE_HOME/tabfunc" ]; then
  echo "skipped: tabfunc is built without the line editor"
  exit 77
fi

named_cases
# fresh NAME: a case begun with no history at all.
fresh() {
  begin "$1"
  rm -rf "$XDG_STATE_HOME" elsewhere
  mkdir -p "$XDG_STATE_HOME"
}
# lines: what the history file keeps, one line each, its first left out.
lines() { tail -n +2 "$history" 2>/dev/null; }

printf '3\n0 1\n1 3\n2 5\n' >a.txt
fresh "a new history: folder 0700, file 0600, the lines typed"
session $'1 a.txt\n7\n'
[ "$(stat -c %a "$XDG_STATE_HOME/tabfunc")" = 700 ] ||
  fail "folder mode $(stat -c %a "$XDG_STATE_HOME/tabfunc")"
[ "$(stat -c %a "$history")" = 600 ] || fail "file mode $(stat -c %a "$history")"
[ "$(lines)" = $'1\\040a.txt\n7' ] || fail "history holds: $(lines)"
[ ! -s err.txt ] || fail "standard error: $(cat err.txt)"
end

fresh "two runs that end together keep the lines of both"
mkfifo slow
# The later one reads the history first and ends last.
"$pty_run" --err err-b.txt --type $'1 only_in_B.txt\n1 slow\n7\n' \
  --screen screen-b.txt -- "$tabfunc" >/dev/null &
later=$!
# Its menu comes once it has read the history.
for ((i = 0; i < 200; i++)); do
  grep -q '7 - Exit' screen-b.txt 2>/dev/null && break
  sleep 0.05
done
session $'1 only_in_A.txt\n7\n'
printf '1\n0 1\n' >slow
wait "$later"
rm -f slow
[ "$(lines)" = $'1\\040only_in_A.txt\n7\n1\\040only_in_B.txt\n1\\040slow\n7' ] ||
  fail "history holds: $(lines | tr '\n' '|')"
end

fresh "the latest 500 lines are kept"
{
  echo _HiStOrY_V2_
  for ((i = 0; i < 500; i++)); do echo "1\\040old-$i.txt"; done
} >all
mkdir -p "$XDG_STATE_HOME/tabfunc"
chmod 700 "$XDG_STATE_HOME/tabfunc"
install -m 600 all "$history"
rm all
session $'1 newest.txt\n7\n'
[ "$(lines | wc -l)" = 500 ] || fail "$(lines | wc -l) lines kept"
[ "$(lines | head -1)" = '1\040old-2.txt' ] || fail "first kept: $(lines | head -1)"
[ "$(lines | tail -2 | tr '\n' ' ')" = '1\040newest.txt 7 ' ] ||
  fail "last kept: $(lines | tail -2)"
end

if [ "$(id -u)" = 0 ] && mkdir -p full &&
  mount -t tmpfs -o size=64k tabfunc-history full 2>/dev/null; then
  at_cleanup 'umount -l "$work/full" 2>/dev/null'
  fresh "a save that the disk cannot take leaves the old file whole"
  mkdir -p full/tabfunc
  chmod 700 full/tabfunc
  {
    echo _HiStOrY_V2_
    for ((i = 0; i < 400; i++)); do echo "1\\040file-$i.txt"; done
  } >full/tabfunc/history
  chmod 600 full/tabfunc/history
  cp full/tabfunc/history saved
  head -c 100000 /dev/zero >full/filler 2>/dev/null
  XDG_STATE_HOME=$work/full session "$(printf '1 %0100d.txt\n' $(seq 1 20))"$'\n7\n'
  cmp -s saved full/tabfunc/history || fail "the history changed: $(tail -c 60 full/tabfunc/history)"
  [ -z "$(ls -A full/tabfunc | grep -v '^history$')" ] ||
    fail "the folder holds: $(ls -A full/tabfunc)"
  end
  umount full
else
  skip "a save that the disk cannot take leaves the old file whole" \
    "cannot mount a tmpfs here (needs root)"
fi

# refused PATH REASON: a run on what the case set up warns once, first,
# of PATH for REASON, leaves everything planted as it was and saves
# nothing.
refused() {
  printf 'secret\n' >victim.txt
  chmod 644 victim.txt
  session $'1 /root/secret-project/plan.txt\n7\n'
  [ "$(head -1 err.txt)" = "tabfunc: $1: $2$off" ] &&
    [ "$(grep -c "$off" err.txt)" = 1 ] || fail "standard error: $(cat err.txt)"
  [ "$(cat victim.txt)" = secret ] || fail "victim.txt holds: $(cat victim.txt)"
  ! grep -rqs secret-project "$XDG_STATE_HOME" elsewhere ||
    fail "the line typed reached: $(grep -rls secret-project "$XDG_STATE_HOME" elsewhere)"
}

# The user's own folder and file, refused all the same.
fresh "a history file that is a link"
mkdir -p -m 700 "$XDG_STATE_HOME/tabfunc"
ln -s "$work/victim.txt" "$history"
refused "$history" "a symbolic link"
end
fresh "a history folder that others may write"
mkdir -p -m 770 "$XDG_STATE_HOME/tabfunc"
chmod 770 "$XDG_STATE_HOME/tabfunc"
refused "$XDG_STATE_HOME/tabfunc" "writable by other users"
end

as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
if [ "$(id -u)" = 0 ] && "${as_user[@]}" true 2>/dev/null; then
  chmod 755 "$work"
  # Planted by another user in a state folder everyone may write.
  shared() { chmod 1777 "$XDG_STATE_HOME"; }
  fresh "another user's link at the history file"
  shared
  "${as_user[@]}" sh -c "mkdir '$XDG_STATE_HOME/tabfunc' && ln -s '$work/victim.txt' '$history'"
  refused "$XDG_STATE_HOME/tabfunc" "owned by another user"
  end
  fresh "another user's link at the history folder"
  shared
  mkdir elsewhere
  "${as_user[@]}" ln -s "$work/elsewhere" "$XDG_STATE_HOME/tabfunc"
  refused "$XDG_STATE_HOME/tabfunc" "a symbolic link"
  end
  fresh "another user's history file, made for anyone to write"
  mkdir -m 700 "$XDG_STATE_HOME/tabfunc"
  printf '_HiStOrY_V2_\n' >"$history"
  chown 65534:65534 "$history"
  chmod 666 "$history"
  refused "$history" "owned by another user"
  [ "$(stat -c '%u %a' "$history")" = "65534 666" ] || fail "the file is now $(stat -c '%u %a' "$history")"
  end
  chmod 700 "$work"
else
  skip "links and files planted by another user" "no unprivileged user (setpriv as root)"
fi

printf 'history: %d passed, %d failed, %d skipped\n' "$passed" "$failed" "$skipped"
[ "$failed" = 0 ]
