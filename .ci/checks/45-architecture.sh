#!/usr/bin/env bash
# The claims of ARCHITECTURE.md that a search can check, beside the include
# rules of 45-includes.sh:
# - sizes: a file of table/, operations/ or main/ that hands work to the
#   pool (it calls for_pieces, for_each, run_rounds, ordered_blocks or
#   run_together), and the header of the same name, declare no integer
#   constant of their own from a number (a constexpr of an integer type
#   whose value is digits and shifts, or a member or variable given a
#   number above 1): the sizes that choose a path or cut the work are
#   threads/parallel_policy.h's, with their reasons;
# - tests: each X_test.cpp of a room has X.cpp or X.h beside it (in
#   platform/posix/ and platform/win32/, or the shared one of platform/
#   above, which a test that needs the platform's calls tests from there)
#   and is a source of tabfunc_tests; X_memory_test.cpp, the same for
#   tabfunc_memory_tests, which runs under the allocation cap;
# - diagnostics: only main/diagnostics.cpp and .h spell the start of a
#   diagnostic ("tabfunc: "), and only main/main.cpp names standard error
#   (main/line_editor.cpp hands it to libedit);
# - compiler switches: each file outside platform/ that tests the compiler
#   or the build in #if is named in ARCHITECTURE.md.
# Runs alone: bash .ci/checks/45-architecture.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

failed=0
fail() {
  echo "architecture: $*"
  failed=$((failed + 1))
}
# code FILE: the file without its // comments.
code() { sed -E 's#(^|[^:"])//.*$#\1#' "$1"; }
sources() { git ls-files "${@/%//*.h}" "${@/%//*.cpp}" | grep -v '_test\.cpp$'; }

# Sizes. A number here is a value made of digits, shifts and type names.
integer='(std::)?(size_t|uintmax_t|u?int(8|16|32|64)_t|int|unsigned|long|short)'
number='[0-9][0-9a-fA-FxXuUlL'"'"']*'
literal="(\\(?($integer\\{)?$number\\}?\\)?( *(<<|\\*|\\+|-) *\\(?($integer\\{)?$number\\}?\\)?)*)"
handing=()
for file in $(sources table operations main); do
  # grep reads to the end: with -q it could stop the pipe early, and
  # pipefail would take that for no match.
  if code "$file" | grep -E '\b(for_pieces|run_rounds|ordered_blocks|run_together)\s*\(|(\.|->)for_each\s*\(' >/dev/null; then
    handing+=("$file")
    header=${file%.cpp}.h
    [[ $file == *.cpp && -e $header ]] && handing+=("$header")
  fi
done
for file in "${handing[@]}"; do
  while IFS= read -r hit; do
    fail "a size of its own in a file that hands work to the pool (threads/parallel_policy.h holds them): $file:$hit"
  done < <(code "$file" | grep -nE "^\s*((static|inline)\s+)*constexpr\s+$integer\s+\w+\s*=\s*$literal\s*;" || true)
  while IFS= read -r hit; do
    fail "a size of its own in a file that hands work to the pool (threads/parallel_policy.h holds them): $file:$hit"
  done < <(code "$file" | grep -nE "^\s*(const\s+)?$integer\s+\w+\s*=\s*$literal\s*;" |
    grep -vE "=\s*[01][uUlL]*\s*;" || true)
done

# Tests beside what they test, in their program.
memory_block=$(sed -n '/add_executable(tabfunc_memory_tests/,/)/p' CMakeLists.txt)
other_blocks=$(sed '/add_executable(tabfunc_memory_tests/,/)/d' CMakeLists.txt)
listed() {  # listed TEXT FILE: FILE is named in TEXT, a platform's folder as a variable too
  local platform_form
  platform_form=$(sed -E 's#^platform/(posix|win32)/#platform/${tabfunc_platform}/#' <<<"$2")
  grep -qF -e "$2" -e "$platform_form" <<<"$1"
}
for test in $(git ls-files numeric threads platform table operations main | grep '_test\.cpp$'); do
  if [[ $test == *_memory_test.cpp ]]; then
    subject=${test%_memory_test.cpp}
    listed "$memory_block" "$test" || fail "$test is not a source of tabfunc_memory_tests"
  else
    subject=${test%_test.cpp}
    listed "$other_blocks" "$test" || fail "$test is not a source of tabfunc_tests"
  fi
  shared=$(sed -E 's#^platform/(posix|win32)/#platform/#' <<<"$subject")
  [ -e "$subject.cpp" ] || [ -e "$subject.h" ] || [ -e "$shared.cpp" ] || [ -e "$shared.h" ] ||
    fail "$test has no $subject.cpp or $subject.h beside it"
done

# Diagnostics made in one place, standard error named in one.
for file in $(sources numeric threads platform table operations main); do
  case $file in main/diagnostics.cpp | main/diagnostics.h) continue ;; esac
  while IFS= read -r hit; do
    fail "a diagnostic made outside diagnostic_line (main/diagnostics.h): $file:$hit"
  done < <(code "$file" | grep -nF '"tabfunc: ' || true)
  case $file in main/main.cpp | main/line_editor.cpp) continue ;; esac
  while IFS= read -r hit; do
    fail "standard error named outside main/main.cpp: $file:$hit"
  done < <(code "$file" | grep -nE '\bstd::(cerr|clog)\b|\bstderr\b' || true)
done

# Compiler switches outside platform/, each file named in the map.
for file in $(sources numeric threads table operations main); do
  if code "$file" | grep -E '^\s*#\s*(if|ifdef|ifndef|elif)\b' |
    grep -vE '^\s*#\s*ifndef\s+TABFUNC_[A-Z0-9_]+_H_\s*$' >/dev/null; then
    grep -qF "\`$file\`" ARCHITECTURE.md ||
      fail "$file switches on the compiler or the build, and ARCHITECTURE.md does not name it"
  fi
done

echo "architecture: ${#handing[@]} files that hand work to the pool, $(git ls-files '*_test.cpp' | wc -l) tests, $failed claims broken"
[ "$failed" = 0 ]
