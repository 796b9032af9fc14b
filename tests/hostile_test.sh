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
. "$(dirname "$0")/lib.sh"
# The folder goes with the mounts the test made in it, whatever stopped it.
work_folder hostile others
tabfunc=$(for_others "$tabfunc")
# Its helpers on terminals of their own end with it, even when it is killed.
guard_processes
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

named_cases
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
if mknod full c 1 7 2>/dev/null && [ -c full ]; then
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
else
  skip "standard output full" "cannot make a full device here (mknod needs root)"
fi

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

# --- Results named by an open descriptor: written to it as it stands.
# Through links of the test's own to /proc, which a faulty build can at
# worst remove, never the machine's /dev/stdout and /dev/stderr.
ln -s /proc/self/fd/1 stdout-link
ln -s /proc/self/fd/2 stderr-link
begin "standard output appended to: earlier lines, menus and results in order"
printf 'earlier\n' >log.txt
run '1 a.txt 2 a.txt 3 stdout-link 4 stdout-link 7' "$tabfunc" >>log.txt
expect 0 ""
want=$(printf 'earlier\n%s\n%s\n%s\n%s\n%s\n%s\n%s\n' "$menu" "$menu" "$menu" \
  "$sum" "$menu" $'0 1\n1 9\n2 25' "$menu")
[ "$(cat log.txt)" = "$want" ] || fail "log.txt holds: $(cat -A log.txt | head -40)"
end

begin "standard output truncated by the shell: no NUL where the menus were"
run '1 a.txt 2 a.txt 3 stdout-link 7' "$tabfunc" >log.txt
want=$(printf '%s\n%s\n%s\n%s\n%s\n' "$menu" "$menu" "$menu" "$sum" "$menu")
[ "$(cat log.txt)" = "$want" ] || fail "log.txt holds: $(cat -A log.txt | head -40)"
end

begin "standard error appended to keeps the log and the diagnostics"
printf 'earlier\n' >e.log
printf '1 missing.txt 1 a.txt 2 a.txt 3 stderr-link 7' |
  timeout -k 5 20 "$tabfunc" >/dev/null 2>>e.log
want=$(printf 'earlier\ntabfunc: missing.txt: No such file or directory\n%s\n' "$sum")
[ "$(cat e.log)" = "$want" ] || fail "e.log holds: $(cat e.log)"
end

# However the descriptor is reached: /dev/fd/N, /proc/self/fd/N, a link.
ln -s /proc/self/fd/3 own-link
for target in /dev/fd/3 /proc/self/fd/3 own-link; do
  begin "$target written at the descriptor's offset"
  printf 'earlier\n' >d.txt
  run "1 a.txt 2 a.txt 3 $target 7" "$tabfunc" >/dev/null 3>>d.txt
  expect 0 ""
  [ "$(cat d.txt)" = "$(printf 'earlier\n%s\n' "$sum")" ] ||
    fail "d.txt holds: $(cat d.txt)"
  [ -L own-link ] || fail "own-link is gone"
  end
done

begin "a descriptor open only for reading is not written"
cp a.txt ro.txt
run '1 a.txt 2 a.txt 3 /dev/fd/3 7' "$tabfunc" >/dev/null 3<ro.txt
expect 0 "tabfunc: /dev/fd/3: Bad file descriptor"
cmp -s a.txt ro.txt || fail "ro.txt holds: $(cat ro.txt)"
end

# A failed write through such a name removes and renames nothing: a
# faulty build's unlink would reach only the test's own link, and the
# injected failure stops even that.
awk 'BEGIN { print 200000; for (i = 0; i < 200000; i++) print i, 1 }' >big.txt
ln -s /proc/self/fd/1 out-link
# LeakSanitizer cannot run under ptrace.
traced=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace)
if command -v strace >/dev/null 2>&1 && strace -o /dev/null true 2>/dev/null; then
  begin "a failed write to an open descriptor removes nothing"
  printf '1 big.txt 2 big.txt 3 out-link 7' |
    timeout -k 5 60 bash -c 'ulimit -f 50 && exec "$@"' bash \
      "${traced[@]}" -f -o trace.txt -e trace=unlink,unlinkat,rename,renameat,renameat2 \
      -e inject=unlink,unlinkat:error=EPERM "$tabfunc" >out.log 2>err.txt
  status=$?
  # The menu after the failure cannot be written to the full file either.
  expect 1 "tabfunc: out-link: File too large; the file is left incomplete
tabfunc: standard output: File too large"
  ! grep -E 'unlink|rename' trace.txt || fail "a name was removed or renamed"
  # Neither emptied: the menus and the part written stay.
  [ "$(head -1 out.log)" = "${menu%%$'\n'*}" ] && grep -qx '1000 2' out.log ||
    fail "out.log lost what was written: $(head -c 200 out.log)"
  [ -L out-link ] || fail "out-link is gone"
  end

  begin "the temporary is fsynced before the rename, the folder after"
  mkdir -p sub
  run '1 a.txt 2 a.txt 3 sub/s.txt 7' "${traced[@]}" -o trace.txt \
    -e trace=openat,fsync,rename,renameat,renameat2 "$tabfunc" >/dev/null
  expect 0 ""
  [ "$(cat sub/s.txt)" = "$sum" ] || fail "sub/s.txt holds: $(cat sub/s.txt)"
  # The temporary's name: a dot before the file's own, made in its folder.
  made=$(grep -E 'openat\([0-9]+, "\.s\.txt\.tabfunc-[A-Za-z0-9]{6}", O_RDWR\|O_CREAT\|O_EXCL' trace.txt)
  [ -n "$made" ] || fail "no temporary .s.txt.tabfunc-XXXXXX made in sub"
  temporary=${made##*= }
  folder=$(grep -oE '^openat\([0-9]+, "\.", O_RDONLY[|A-Z_]*\) = [0-9]+' trace.txt | tail -1)
  folder=${folder##*= }
  order=$(grep -E '^(fsync|rename)' trace.txt | sed -E 's/^(fsync|renameat2?|rename)\(([0-9]+).*/\1 \2/')
  [ "$(echo $order)" = "fsync $temporary renameat $folder fsync $folder" ] ||
    fail "calls in order: $(echo $order) (temporary $temporary, folder $folder)"
  end

  for failure in EBUSY EXDEV; do
    begin "a rename refused with $failure writes in place"
    printf 'old\n' >r.txt
    run '1 a.txt 2 a.txt 3 r.txt 7' "${traced[@]}" -o /dev/null \
      -e inject=rename,renameat,renameat2:error=$failure "$tabfunc" >/dev/null
    expect 0 ""
    [ "$(cat r.txt)" = "$sum" ] || fail "r.txt holds: $(cat r.txt)"
    ! ls -A | grep -q tabfunc- || fail "a temporary is left: $(ls -A | grep tabfunc-)"
    end
  done
else
  skip "a failed write to an open descriptor removes nothing" "no strace"
fi

# A link with an absolute target stays a link; its file takes the result.
begin "a link with an absolute target"
printf 'old\n' >real.txt
ln -s "$PWD/real.txt" absolute-link
run '1 a.txt 2 a.txt 3 absolute-link 7' "$tabfunc" >/dev/null
expect 0 ""
[ -L absolute-link ] && [ "$(cat real.txt)" = "$sum" ] ||
  fail "real.txt holds: $(cat real.txt)"
end

# A new file whose temporary's name would pass PATH_MAX (4096): written in
# place, and removed again when its write fails.
deep=$PWD
while [ ${#deep} -lt 3800 ]; do deep=$deep/$(printf 'd%.0s' {1..200}); done
deep=$deep/$(printf 'e%.0s' $(seq $((4085 - ${#deep} - 9))))
mkdir -p "$deep"
long=$deep/new.txt
ln -s "$long" long-link
begin "a new file ${#long} bytes long is written in place"
run '1 a.txt 2 a.txt 3 long-link 7' "$tabfunc" >/dev/null
expect 0 ""
[ "$(cat "$long")" = "$sum" ] || fail "the new file holds: $(cat "$long")"
end
rm -f "$long"
begin "a new file written in place and failed is removed"
run '1 big.txt 2 big.txt 3 long-link 7' bash -c 'ulimit -f 50 && exec "$@"' bash \
  "$tabfunc" >/dev/null
expect 0 "tabfunc: long-link: File too large"
[ ! -e "$long" ] || fail "the new file is left"
[ -z "$(ls -A "$deep")" ] || fail "the folder holds: $(ls -A "$deep")"
end

# Extended attributes and the access ACL go with the file replaced.
acl=$(printf '\x02\x00\x00\x00\x01\x00\x06\x00\xff\xff\xff\xff\x02\x00\x06\x00\xfe\xff\x00\x00\x04\x00\x04\x00\xff\xff\xff\xff\x10\x00\x06\x00\xff\xff\xff\xff\x20\x00\x00\x00\xff\xff\xff\xff' | base64 -w0)
xattr() { python3 -c "$1" "${@:2}"; }
if command -v python3 >/dev/null 2>&1 && printf 'old\n' >x.txt &&
  xattr 'import os,sys; os.setxattr(sys.argv[1], "user.tag", b"kept")' x.txt 2>/dev/null &&
  xattr 'import os,sys,base64; os.setxattr(sys.argv[1], "system.posix_acl_access", base64.b64decode(sys.argv[2]))' x.txt "$acl" 2>/dev/null; then
  begin "a replaced file keeps its extended attributes and ACL"
  run '1 a.txt 2 a.txt 3 x.txt 7' "$tabfunc" >/dev/null
  expect 0 ""
  [ "$(cat x.txt)" = "$sum" ] || fail "x.txt holds: $(cat x.txt)"
  got=$(xattr 'import os,sys,base64; print(os.getxattr(sys.argv[1], "user.tag").decode(), base64.b64encode(os.getxattr(sys.argv[1], "system.posix_acl_access")).decode())' x.txt 2>&1)
  [ "$got" = "kept $acl" ] || fail "attributes now: $got"
  ! ls -A | grep -q tabfunc- || fail "a temporary is left"
  end
else
  skip "a replaced file keeps its extended attributes and ACL" \
    "no python3, or the file system takes no user attribute or ACL"
fi

# Another user, where setpriv can make one: 65534 (nobody).
as_user=()
if $is_root && setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 755 "$work"
fi
if [ ${#as_user[@]} -gt 0 ]; then
  # The attack: in a sticky folder that everyone may write, that user's
  # link to a root-owned file; root names the link.
  mkdir shared
  chmod 1777 shared
  printf 'secret\n' >victim.txt
  chmod 600 victim.txt
  "${as_user[@]}" ln -s "$work/victim.txt" shared/out.txt
  begin "another user's link in a sticky shared folder is not followed"
  run '1 a.txt 2 a.txt 3 shared/out.txt 7' "$tabfunc" >/dev/null
  expect 0 "tabfunc: shared/out.txt: Permission denied"
  [ "$(cat victim.txt)" = secret ] || fail "victim.txt holds: $(cat victim.txt)"
  [ -L shared/out.txt ] || fail "the link is gone"
  end
  # The same rule for a link among the folders of the name: that user's
  # link there to a folder only root may write, named directly or through
  # a link of root's own; and for a load, which would read what root may.
  mkdir private
  printf 'root:x:0:0\n' >private/passwd
  printf '3\n0 7\n1 7\n2 7\n' >private/table.txt
  "${as_user[@]}" ln -s "$work/private" shared/folder-link
  ln -s shared/folder-link/passwd root-link
  for target in shared/folder-link/passwd root-link; do
    begin "another user's link to a folder, in a sticky shared folder: $target"
    run "1 a.txt 2 a.txt 3 $target 7" "$tabfunc" >/dev/null
    expect 0 "tabfunc: $target: Permission denied"
    [ "$(cat private/passwd)" = root:x:0:0 ] ||
      fail "private/passwd holds: $(cat private/passwd)"
    [ -z "$(ls -A private | grep -v -e '^passwd$' -e '^table.txt$')" ] ||
      fail "private/ holds: $(ls -A private)"
    end
  done
  begin "another user's link to a folder is not followed by a load"
  run '1 shared/folder-link/table.txt 7' "$tabfunc" >/dev/null
  expect 0 "tabfunc: shared/folder-link/table.txt: Permission denied"
  end
  # Followed where the kernel follows: the user's own link, and a link of
  # the folder's owner, to a file in a folder the user may write.
  mkdir own
  chown 65534:65534 own
  printf 'old\n' >own/mine.txt
  chown 65534:65534 own/mine.txt
  "${as_user[@]}" ln -s "$work/own/mine.txt" shared/mine.txt
  begin "a link in a sticky folder is followed by its owner"
  run '1 a.txt 2 a.txt 3 shared/mine.txt 7' "${as_user[@]}" "$tabfunc" >/dev/null
  expect 0 ""
  [ "$(cat own/mine.txt)" = "$sum" ] || fail "mine.txt holds: $(cat own/mine.txt)"
  end
  ln -s "$work/own/mine.txt" shared/root.txt
  begin "a link of the sticky folder's owner is followed by anyone"
  printf 'old\n' >own/mine.txt
  run '1 a.txt 2 a.txt 3 shared/root.txt 7' "${as_user[@]}" "$tabfunc" >/dev/null
  expect 0 ""
  [ "$(cat own/mine.txt)" = "$sum" ] || fail "mine.txt holds: $(cat own/mine.txt)"
  end

  # A root-owned 0666 file in a folder everyone may write: the user may
  # write it but not give it away, so it is written in place.
  mkdir open
  chmod 777 open
  printf 'old\n' >open/r.txt
  chmod 666 open/r.txt
  begin "another user's writable file keeps its owner"
  run '1 a.txt 2 a.txt 3 open/r.txt 7' "${as_user[@]}" "$tabfunc" >/dev/null
  expect 0 ""
  [ "$(stat -c %u open/r.txt)" = 0 ] || fail "r.txt now owned by $(stat -c %u open/r.txt)"
  [ "$(cat open/r.txt)" = "$sum" ] || fail "r.txt holds: $(cat open/r.txt)"
  [ -z "$(ls -A open | grep -v '^r.txt$')" ] || fail "open/ holds: $(ls -A open)"
  end

  # A file the user may write but not read, in a folder where he may make
  # files: neither its attributes nor its bytes can be kept, so it is not
  # written over.
  printf 'old\n' >open/w.txt
  if xattr 'import os,sys; os.setxattr(sys.argv[1], "user.tag", b"kept")' open/w.txt 2>/dev/null; then
    chown 65534:65534 open/w.txt
    chmod 222 open/w.txt
    begin "an attribute that cannot be copied: not written over, kept"
    run '1 a.txt 2 a.txt 3 open/w.txt 7' "${as_user[@]}" "$tabfunc" >/dev/null
    expect 0 "tabfunc: open/w.txt: Permission denied; no copy of the old file could be kept to write it in place"
    [ "$(cat open/w.txt)" = old ] || fail "w.txt holds: $(cat open/w.txt)"
    got=$(xattr 'import os,sys; print(os.getxattr(sys.argv[1], "user.tag").decode())' open/w.txt 2>&1)
    [ "$got" = kept ] || fail "user.tag now: $got"
    [ -z "$(ls -A open | grep tabfunc-)" ] || fail "open/ holds: $(ls -A open)"
    end
  fi
  chmod 700 "$work"
else
  skip "links, owners and attributes as another user" "no unprivileged user (setpriv as root)"
fi

# A file bind-mounted over, on the same file system as its folder.
mkdir -p mnt
printf 'old\n' >mnt/src.txt
printf 'other\n' >mnt/target.txt
if $is_root && mount --bind mnt/src.txt mnt/target.txt 2>/dev/null; then
  begin "a file bind-mounted over is written in place"
  run '1 a.txt 2 a.txt 3 mnt/target.txt 7' "$tabfunc" >/dev/null
  expect 0 ""
  [ "$(cat mnt/src.txt)" = "$sum" ] || fail "src.txt holds: $(cat mnt/src.txt)"
  ! ls -A mnt | grep -q tabfunc- || fail "a temporary is left"
  end
  umount mnt/target.txt
else
  skip "a file bind-mounted over is written in place" "cannot bind-mount here (needs root)"
fi

# --- A failed write in place loses nothing: the old bytes of a file with
# another hard link, or bind-mounted over, are copied beside it first and
# put back, or, where no copy fits, the file is not written at all.
# A sum of about 250 KB over 108,894 old bytes.
awk 'BEGIN { print 30000; for (i = 0; i < 30000; i++) print i, i % 7 }' >large.txt
head -c 108894 large.txt >old-bytes
# in_place NAME FILE EXPECTED-STDERR [COMMAND...]: option 3 of large.txt
# with itself written to FILE, which holds old-bytes, by COMMAND; FILE must
# hold them still, and no copy or temporary be left in its folder.
in_place() {
  local case_name=$1 file=$2 want=$3
  shift 3
  begin "$case_name"
  run "1 large.txt 2 large.txt 3 $file 7" "$@" "$tabfunc" >/dev/null
  expect 0 "$want"
  cmp -s old-bytes "$file" || fail "$file holds $(wc -c <"$file") bytes, not its old ones"
  ! ls -A "$(dirname "$file")" | grep -q tabfunc- ||
    fail "left: $(ls -A "$(dirname "$file")" | grep tabfunc-)"
  end
}
limited_to=(bash -c 'ulimit -f "$0" && exec "$@"')
cp old-bytes linked.txt
ln linked.txt linked-too.txt
in_place "a file with another hard link, past a file-size limit below it" \
  linked.txt "tabfunc: linked.txt: File too large; no copy of the old file could be kept to write it in place" \
  "${limited_to[@]}" 100
in_place "a file with another hard link, past a file-size limit above it" \
  linked.txt "tabfunc: linked.txt: File too large" "${limited_to[@]}" 200
cmp -s old-bytes linked-too.txt || fail "linked-too.txt changed"
mkdir -p mnt/small
if $is_root && mount -t tmpfs -o size=1m tabfunc-hostile mnt/small 2>/dev/null; then
  cp old-bytes mnt/small/r.txt
  ln mnt/small/r.txt mnt/small/r-too.txt
  # Room for the copy, not for the sum; then not even for the copy.
  head -c 740000 /dev/zero >mnt/small/filler
  in_place "a file with another hard link on a full disk" mnt/small/r.txt \
    "tabfunc: mnt/small/r.txt: No space left on device"
  head -c 900000 /dev/zero >mnt/small/filler 2>/dev/null
  in_place "a file with another hard link on a disk without room for a copy" \
    mnt/small/r.txt "tabfunc: mnt/small/r.txt: No space left on device; no copy of the old file could be kept to write it in place"
  rm mnt/small/r.txt mnt/small/r-too.txt
  cp old-bytes mnt/small/src.txt
  head -c 1000000 /dev/zero >>mnt/small/filler 2>/dev/null
  cp old-bytes mnt/bound.txt
  mount --bind mnt/small/src.txt mnt/bound.txt
  in_place "a file bind-mounted over, from a full disk" mnt/bound.txt \
    "tabfunc: mnt/bound.txt: No space left on device"
  in_place "a file bind-mounted over, past a file-size limit below it" \
    mnt/bound.txt "tabfunc: mnt/bound.txt: File too large; no copy of the old file could be kept to write it in place" \
    "${limited_to[@]}" 100
  umount mnt/bound.txt
  umount mnt/small
else
  skip "failed writes in place on a full disk and mounted over" "cannot mount a tmpfs here (needs root)"
fi

# --- Another process's open file, named through /proc: where it lies is
# not known, so a regular file there is written in place once a copy of its
# old bytes is kept in the temporary folder, which a failed write puts back
# and either way removes. One the user may not read is not written.
mkdir copies
chmod 1777 copies
cp old-bytes held.txt
sleep 60 3<>held.txt &
holder=$!
in_place "another process's open file, past a file-size limit above its copy" \
  "/proc/$holder/fd/3" "tabfunc: /proc/$holder/fd/3: File too large" \
  env TMPDIR="$work/copies" "${limited_to[@]}" 200
[ -z "$(ls -A copies)" ] || fail "copies/ holds: $(ls -A copies)"
begin "another process's open file is written in place"
run "1 a.txt 2 a.txt 3 /proc/$holder/fd/3 7" env TMPDIR="$work/copies" \
  "$tabfunc" >/dev/null
expect 0 ""
[ "$(cat held.txt)" = "$sum" ] || fail "held.txt holds: $(head -c 100 held.txt)"
[ -z "$(ls -A copies)" ] || fail "copies/ holds: $(ls -A copies)"
end
kill "$holder" && wait "$holder" 2>/dev/null
if [ ${#as_user[@]} -gt 0 ]; then
  chmod 755 "$work"
  printf 'old\n' >write-only.txt
  chown 65534:65534 write-only.txt
  chmod 222 write-only.txt
  "${as_user[@]}" sleep 60 3>>write-only.txt &
  holder=$!
  begin "another process's open file that the user may not read is not written"
  run "1 a.txt 2 a.txt 3 /proc/$holder/fd/3 7" "${as_user[@]}" \
    env TMPDIR="$work/copies" "$tabfunc" >/dev/null
  expect 0 "tabfunc: /proc/$holder/fd/3: Permission denied; no copy of the old file could be kept to write it in place"
  [ "$(cat write-only.txt)" = old ] || fail "write-only.txt holds: $(cat write-only.txt)"
  end
  kill "$holder" && wait "$holder" 2>/dev/null
  chmod 700 "$work"
else
  skip "another process's open file that the user may not read" "no unprivileged user (setpriv as root)"
fi

# --- A grid past a 32-bit count says so, not that it is empty.
begin "a grid too large for a 32-bit count"
printf '2\n-2147483648 1\n2147483647 2\n' >wide.txt
run '1 wide.txt 2 wide.txt 3 s.txt 5 i.txt 7' "$tabfunc" >/dev/null
expect 0 "tabfunc: wide.txt: the sum and the product expect whole-number abscissae one apart
tabfunc: wide.txt: the sum and the product expect whole-number abscissae one apart
tabfunc: i.txt: grid of 8589934591 points is too large"
end

# --- Ctrl-\\ and Ctrl-Z while the progress line holds typing: the echo is
# back before the program quits or stops, and held again once continued.
if command -v python3 >/dev/null 2>&1; then
  for mode in quit stop; do
    mkdir "signal-$mode"
    got=$(cd "signal-$mode" && ulimit -c 0 &&
      timeout -k 5 60 python3 "$source/tests/terminal_signals.py" "$tabfunc" "$mode" 2>&1)
    case $mode in
    quit) want=$'held off\nquit on' ;;
    stop) want=$'held off\nstopped on\ncontinued off\nended on' ;;
    esac
    if [[ $got != "held off"* ]]; then
      skip "the terminal's modes after SIG$mode" "typing is not held here (no line editor or no pseudo-terminal): $got"
      continue
    fi
    begin "the terminal's modes after a $mode signal"
    [ "$got" = "$want" ] || fail "echo: $(echo $got)"
    end
  done
else
  skip "the terminal's modes after SIGQUIT and SIGTSTP" "no python3"
fi

printf 'hostile: %d passed, %d failed, %d skipped\n' "$passed" "$failed" "$skipped"
[ "$failed" = 0 ]
