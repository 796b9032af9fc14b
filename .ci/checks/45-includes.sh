#!/usr/bin/env bash
# The include rules of ARCHITECTURE.md, checked over the sources: which room
# may include which, no source file included, and no platform switch or
# system header outside the rooms that are allowed them.
# Runs alone: bash .ci/checks/45-includes.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

failed=0
fail() {
  echo "includes: $*"
  failed=$((failed + 1))
}

rooms=(numeric threads platform table operations main)
# Tracked sources of the rooms; tests are checked against the same rules
# with tests/ (the shared test helpers) added.
sources() { git ls-files "${@/%//*.h}" "${@/%//*.cpp}"; }
is_test() { [[ $1 == *_test.cpp ]]; }

# allowed ROOM ROOMS...: the project headers the files of ROOM may include.
allowed() {
  local room=$1
  shift
  local file line target other ok
  for file in $(sources "$room"); do
    while IFS= read -r line; do
      target=${line#*\"}
      target=${target%%\"*}
      ok=0
      for other in "$room" "$@"; do
        [[ $target == "$other/"* ]] && ok=1
      done
      is_test "$file" && [[ $target == tests/* ]] && ok=1
      [ "$ok" = 1 ] ||
        fail "$file includes \"$target\"; $room/ may include only $(echo "$room/" "${@/%//}")"
    done < <(grep -E '^\s*#\s*include\s+"' "$file" || true)
  done
}

allowed numeric
allowed threads platform
allowed platform
allowed table numeric threads platform
allowed operations table numeric threads
allowed main table operations numeric threads platform

# Nothing includes a source file, anywhere in the repository.
while IFS= read -r hit; do
  fail "includes a source file: $hit"
done < <(git ls-files '*.h' '*.cpp' |
  xargs grep -nE '^\s*#\s*include\s*[<"][^>"]*\.(cpp|cc|c)[>"]' || true)

# What differs by platform is in platform/: no other room switches on the
# platform or includes a system header, only the C++ library (and main/ the
# header of libedit, its line editor's library, operations/ the compiler's
# headers of vector intrinsics). Tests may do both, to make files and
# descriptors and to skip what a platform lacks.
platform_macros='_WIN32|_WIN64|__linux__|__unix__|__APPLE__|__MACH__|_MSC_VER|__MINGW32__|__CYGWIN__|__FreeBSD__|_POSIX_VERSION'
for file in $(sources numeric threads table operations main); do
  is_test "$file" && continue
  while IFS= read -r hit; do
    fail "platform switch outside platform/: $file:$hit"
  done < <(grep -nE "^\s*#\s*(if|ifdef|ifndef|elif).*($platform_macros)" "$file" || true)
  library='<gtest/'
  [[ $file == main/* ]] && library='<gtest/|<histedit\.h>'
  [[ $file == operations/* ]] && library='<gtest/|<immintrin\.h>|<arm_neon\.h>'
  while IFS= read -r hit; do
    fail "system header outside platform/: $file:$hit"
  done < <(grep -nE '^\s*#\s*include\s*<[^>]*\.h>' "$file" | grep -vE "$library" || true)
done

# Threads are started, and waited for, in threads/ alone (and platform/
# beneath it): the other rooms run parallel work through its primitives,
# never with a thread, a mutex or a condition variable of their own. Tests
# may make threads to drive them.
threading='<(thread|mutex|shared_mutex|condition_variable|future|barrier|latch|semaphore)>|std::(thread|jthread|mutex|recursive_mutex|timed_mutex|shared_mutex|condition_variable|condition_variable_any|async)\b|\bpthread_'
for file in $(sources numeric table operations main); do
  is_test "$file" && continue
  while IFS= read -r hit; do
    fail "threads or locks outside threads/ and platform/: $file:$hit"
  done < <(grep -nE "$threading" "$file" | grep -vE '^[0-9]+:\s*//' || true)
done

echo "includes: $(sources "${rooms[@]}" | wc -l) files in ${#rooms[@]} rooms checked, $failed rule violations"
[ "$failed" = 0 ]
