# shellcheck shell=bash
# Shared by the whole-program test scripts. Source it, then:
#
#   . "$(dirname "$0")/lib.sh"
#   work_folder NAME     sets $work to a new folder tabfunc-NAME-PID-XXXXXX,
#                        removed on EXIT, INT, TERM and HUP (a mount left in
#                        it is undone first). It is made in $TABFUNC_TEST_TMPDIR
#                        (ctest points it into the build tree) or $TMPDIR or
#                        /tmp; there the folders of earlier runs whose script
#                        is gone (killed by ctest's timeout, which no trap
#                        sees) are removed first.
#   work_folder NAME others
#                        the same, where another user (setpriv as nobody)
#                        can reach it: in the temporary folder where the
#                        usual place lies in a folder others may not pass.
#   for_others PROGRAM   prints PROGRAM, or where it is not reachable by
#                        others, a copy of it in $work that they may run.
#   named_cases          begin, fail, end and skip for a script of named
#                        cases, counted in passed, failed and skipped.
#   at_cleanup COMMAND   runs COMMAND (a string, eval'd) before the folder
#                        goes, on every way out.
#   limited SECONDS COMMAND...
#                        COMMAND, stopped by SIGTERM after SECONDS and by
#                        SIGKILL 5 s later; where a function cannot be used,
#                        write `timeout -k 5 SECONDS` itself, never a bare
#                        `timeout SECONDS`.
#   guard_processes      after work_folder, in a script that starts a program
#                        in the background, a server (tmux) or a program on a
#                        terminal of its own: once the script is gone, however
#                        it ended, a watchdog in a session of its own kills
#                        every process the script started from then on, in
#                        whatever session, and removes the folders.
#                        rules_test.sh checks that such a script calls it
#                        before it starts any.
#   empty_folder FOLDER  makes FOLDER, or empties it (the build tree's
#                        folder for the tests, before a run).
#   full_device PATH     makes PATH a device that is always full, like
#                        /dev/full, for a result to be written to: a node of
#                        its own (mknod); fails where none can be made, and
#                        the test skips what needs it. Never name /dev/full,
#                        /dev/stdout or any other system device as a result:
#                        a faulty build run as root would replace it.

# The scripts run commands in the folder; it is removed from outside it.
tabfunc_test_folders=()
tabfunc_test_cleanups=()

at_cleanup() { tabfunc_test_cleanups+=("$1"); }

# remove_folder FOLDER: unmounts what is mounted in it, makes all of it
# writable and removes it, staying on its own file system.
remove_folder() {
  local folder=$1 mount
  [ -d "$folder" ] || return 0
  if [ -r /proc/self/mounts ]; then
    while read -r _ mount _; do
      [[ $mount == "$folder"/* ]] && umount -l "$mount" 2>/dev/null
    done < <(sort -r -k 2 /proc/self/mounts)
  fi
  chmod -R u+rwx "$folder" 2>/dev/null
  rm -rf --one-file-system "$folder" 2>/dev/null || rm -rf "$folder"
}

empty_folder() {
  local entry
  mkdir -p "$1" || return 1
  for entry in "$1"/* "$1"/.[!.]* "$1"/..?*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    if [ -d "$entry" ] && [ ! -L "$entry" ]; then
      remove_folder "$(cd "$entry" && pwd -P)"
    else
      rm -f "$entry"
    fi
  done
  [ -z "$(ls -A "$1")" ]
}

tabfunc_test_cleanup() {
  local command folder
  for command in ${tabfunc_test_cleanups[@]+"${tabfunc_test_cleanups[@]}"}; do
    eval "$command"
  done
  tabfunc_test_cleanups=()
  cd / || true
  for folder in ${tabfunc_test_folders[@]+"${tabfunc_test_folders[@]}"}; do
    remove_folder "$folder"
  done
  tabfunc_test_folders=()
}

# On a signal: clean up, then end as that signal ends a script.
tabfunc_test_signal() {
  tabfunc_test_cleanup
  trap - "$1" EXIT
  kill -s "$1" $$
}

# sweep_folders PARENT: removes the tabfunc-*-PID-* folders there whose
# script (PID) is no longer running.
sweep_folders() {
  local folder pid
  for folder in "$1"/tabfunc-*-*-*; do
    [ -d "$folder" ] || continue
    pid=${folder%-*}
    pid=${pid##*-}
    [[ $pid =~ ^[0-9]+$ ]] || continue
    [ "$pid" = $$ ] && continue
    if [ -d /proc/1 ]; then
      [ -d "/proc/$pid" ] && continue
    else
      kill -0 "$pid" 2>/dev/null && continue
    fi
    remove_folder "$folder"
  done
}

# searchable_by_all FOLDER: whether anyone may pass through FOLDER and every
# folder above it.
searchable_by_all() {
  local folder mode
  folder=$(cd "$1" 2>/dev/null && pwd -P) || return 1
  while :; do
    mode=$(stat -c %a "$folder") || return 1
    ((8#$mode & 1)) || return 1
    [ "$folder" = / ] && return 0
    folder=$(dirname "$folder")
  done
}

# work_folder NAME [others]: makes $work, this script's folder, removed at its
# end however it ends. With "others", another user (setpriv as nobody) must
# reach it: where the usual place is in a folder that others may not pass
# (a clone in a folder of mode 700), it is made in the temporary folder.
work_folder() {
  local parent=${TABFUNC_TEST_TMPDIR:-${TMPDIR:-/tmp}}
  mkdir -p "$parent" || exit 1
  parent=$(cd "$parent" && pwd -P)
  # Only there: elsewhere a live script's process may be out of sight.
  [ -n "${TABFUNC_TEST_TMPDIR:-}" ] && sweep_folders "$parent"
  if [ "${2:-}" = others ] && ! searchable_by_all "$parent"; then
    parent=${TMPDIR:-/tmp}
    searchable_by_all "$parent" || parent=/tmp
    parent=$(cd "$parent" && pwd -P)
  fi
  work=$(mktemp -d "$parent/tabfunc-$1-$$-XXXXXX") || exit 1
  tabfunc_test_folders+=("$work")
  trap tabfunc_test_cleanup EXIT
  local signal
  for signal in INT TERM HUP; do
    # shellcheck disable=SC2064
    trap "tabfunc_test_signal $signal" "$signal"
  done
}

# for_others PROGRAM: PROGRAM where another user may run it: itself where
# anyone may reach it, else a copy in $work/programs.
for_others() {
  if searchable_by_all "$(dirname "$1")" && [ -x "$1" ] &&
    (($(stat -c '8#%a' "$1") & 1)); then
    echo "$1"
    return
  fi
  mkdir -p "$work/programs" && chmod 755 "$work/programs" &&
    cp "$1" "$work/programs/" && chmod 755 "$work/programs/$(basename "$1")" &&
    echo "$work/programs/$(basename "$1")"
}

# Where the watchdog reads this file again, whatever folder the script is in.
tabfunc_test_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)/lib.sh

# process_start PID: when PID started (ticks since boot); nothing once it has
# ended, as a zombie has. Without /proc, "running" while kill reaches it.
process_start() {
  local stat fields
  if [ -d /proc/1 ]; then
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    # After the name, which may hold spaces and parentheses.
    read -r -a fields <<<"${stat##*) }"
    [ "${fields[0]}" != Z ] && echo "${fields[19]}"
  else
    kill -0 "$1" 2>/dev/null && echo running
  fi
  return 0
}

# end_marked FOLDER: kills the processes marked with FOLDER, again until none
# is left, as a dying one may have started another.
end_marked() {
  local round file pids
  [ -d /proc/1 ] || return 0
  for ((round = 0; round < 50; round++)); do
    pids=()
    while IFS= read -r file; do
      file=${file#/proc/}
      pids+=("${file%/environ}")
    done < <(grep -lzxF "TABFUNC_TEST_GUARD=$1" /proc/[0-9]*/environ 2>/dev/null)
    [ ${#pids[@]} = 0 ] && return 0
    kill -KILL "${pids[@]}" 2>/dev/null
    sleep 0.1
  done
}

# guard_watch PID START MARK FOLDER...: the watchdog, which carries no mark.
guard_watch() {
  local pid=$1 start=$2 mark=$3 folder
  shift 3
  cd / || return
  while [ -n "$start" ] && [ "$(process_start "$pid")" = "$start" ]; do
    sleep 0.2
  done
  end_marked "$mark"
  for folder; do remove_folder "$folder"; done
}

# The processes a guarded script starts carry TABFUNC_TEST_GUARD=FOLDER in
# the environment they were started with, which setsid and a server's
# detaching keep and /proc shows: the watchdog finds them in any session.
# One started with a cleared environment would escape.
guard_processes() {
  local start
  start=$(process_start $$)
  export TABFUNC_TEST_GUARD="$work"
  # Beyond a kill of the script's process group or session; not the
  # script's child, which a bare `wait` would wait for; away from its
  # output, which ctest reads to the end.
  (
    session=()
    command -v setsid >/dev/null && session=(setsid)
    ${session[@]+"${session[@]}"} env -u TABFUNC_TEST_GUARD bash -c \
      '. "$0" && guard_watch "$@"' "$tabfunc_test_lib" $$ "$start" "$work" \
      "${tabfunc_test_folders[@]}" </dev/null >/dev/null 2>&1 &
  )
}

limited() {
  local seconds=$1
  shift
  timeout -k 5 "$seconds" "$@"
}

full_device() {
  rm -f "$1"
  # A file system mounted without devices refuses to open the node.
  if mknod "$1" c 1 7 2>/dev/null && { : >>"$1"; } 2>/dev/null; then
    return 0
  fi
  rm -f "$1"
  return 1
}

# named_cases: the tally of a script of named cases. begin NAME starts a
# case, fail WHY marks it failed and says why, end counts it passed where
# nothing failed, skip NAME WHY counts one that cannot run here; the
# counts are in passed, failed and skipped.
named_cases() {
  passed=0
  failed=0
  skipped=0
  begin() {
    name=$1
    before=$failed
  }
  fail() {
    printf 'FAIL %s: %s\n' "$name" "$1"
    failed=$((failed + 1))
  }
  end() { [ "$failed" = "$before" ] && passed=$((passed + 1)); }
  skip() {
    printf 'skip %s: %s\n' "$1" "$2"
    skipped=$((skipped + 1))
  }
}
