#!/usr/bin/env bash
# The rules every test keeps, over the test scripts, the C++ tests and the
# CI checks: no bare `timeout N`, whose program may ignore SIGTERM and spin
# on after the run (`timeout -k 5 N`), and no system device named where a
# program could write to it (/dev/full, /dev/stdout, /dev/stderr): a faulty
# build run as root would replace it for the whole machine; tests/lib.sh's
# full_device makes one of the test's own. A test script that starts
# programs that could outlive it is guarded (below), and no test gives the
# user's own history to a program it runs at a terminal.
# Usage: rules_test.sh SOURCE_FOLDER
set -u
cd "${1:-.}" || exit 2
shopt -s nullglob
scripts=(tests/*.sh .ci/checks/*.sh .ci/ru[n] .ci/lib.s[h])
sources=(tests/*.cpp */*_test.cpp)
failed=0
# hits PATTERN FILE...: the lines, outside comments, that match PATTERN.
hits() {
  local pattern=$1
  shift
  grep -nE "$pattern" "$@" /dev/null | grep -vE '^[^:]+:[0-9]+:[[:space:]]*(#|//)'
}
while IFS= read -r hit; do
  echo "bare timeout (use timeout -k 5 N): $hit"
  failed=$((failed + 1))
done < <(hits '(^|[^-[:alnum:]_])timeout +[0-9]' "${scripts[@]}")
# Allowed: the look-up of the device's numbers that make_full_device makes,
# the note where a platform has none, and the shell's own redirections.
while IFS= read -r hit; do
  echo "a system device as a target (make one with full_device): $hit"
  failed=$((failed + 1))
done < <(hits '/dev/(full|stdout|stderr)' "${scripts[@]}" "${sources[@]}" |
  grep -vE 'stat\("/dev/full"|has no /dev/full|[0-9]?>&? */dev/std(out|err)')
# A test script that starts a program in the background, a tmux server or a
# program on a terminal of its own (pty_run, a Python helper) calls
# guard_processes (tests/lib.sh) before it starts any: ctest's timeout kills
# the script by SIGKILL, which no trap sees, and what it started would run
# on and hold its folder.
starts='(^|[^&<>|])&([^&>]|$)|(^|[^[:alnum:]_-])(tmux_?|coproc|setsid|python3)([^[:alnum:]_-]|$)|\$\{?pty_run'
for script in tests/*.sh; do
  # These two name what the others run.
  case $script in tests/lib.sh | tests/rules_test.sh) continue ;; esac
  first=$(hits "$starts" "$script" | grep -v 'command -v' | head -n 1)
  [ -n "$first" ] || continue
  guard=$(grep -nE '^[[:space:]]*guard_processes([[:space:]]|$)' "$script" | head -n 1)
  first_line=${first#*:}
  first_line=${first_line%%:*}
  if [ -z "$guard" ] || [ "${guard%%:*}" -gt "$first_line" ]; then
    echo "starts a program before guard_processes (tests/lib.sh): $first"
    failed=$((failed + 1))
  fi
done
# A script that starts the program at a terminal (tmux, a pseudo-terminal
# of its own) gives it a HOME and an XDG_STATE_HOME of the test's own: the
# line editor reads and writes its history there, never the user's.
for script in tests/*.sh tests/*.py; do
  [ "$script" = tests/rules_test.sh ] && continue
  hits 'new-session|pty_run|pty\.fork|openpty|forkpty' "$script" >/dev/null || continue
  for variable in HOME XDG_STATE_HOME; do
    hits "(^|[^_[:alnum:]])$variable(=|[\"'] *\] *=)" "$script" >/dev/null && continue
    echo "a terminal without a $variable of the test's own: $script"
    failed=$((failed + 1))
  done
done
echo "rules: ${#scripts[@]} scripts and ${#sources[@]} C++ tests, $failed lines against them"
[ "$failed" = 0 ]
