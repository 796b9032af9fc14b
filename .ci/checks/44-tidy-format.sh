#!/usr/bin/env bash
# clang-tidy with .clang-tidy over the program's sources, and clang-format
# --dry-run --Werror over every C++ file in the repository.
# Locally: bash .ci/checks/44-tidy-format.sh [FILE...] to tidy some files.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/lib.sh
need_packages cmake make g++ clang-tidy clang-format

build=build-ci-tidy
# Only the compile commands are needed; nothing is built.
cmake -S . -B "$build" -DTABFUNC_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null

if [ $# -gt 0 ]; then
  sources=("$@")
else
  # The sources this build compiles: another platform's (platform/win32/
  # here) has no compile command, and its system headers are not there.
  mapfile -t sources < <(ls numeric/*.cpp threads/*.cpp platform/*.cpp platform/*/*.cpp table/*.cpp operations/*.cpp operations/*/*.cpp main/*.cpp |
    grep -v '_test\.cpp$' | while read -r source; do
      grep -qF "/$source\"" "$build/compile_commands.json" && echo "$source"
    done)
fi
tidy_failed=0
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy --quiet -p "$build" 2>/dev/null >"$build/tidy.log" ||
  tidy_failed=1
grep -E '(warning|error):' "$build/tidy.log" || true
findings=$(grep -cE '(warning|error):' "$build/tidy.log" || true)

if git rev-parse --git-dir >/dev/null 2>&1; then
  mapfile -t formatted < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t formatted < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
format_failed=0
clang-format --dry-run --Werror "${formatted[@]}" 2>"$build/format.log" || format_failed=1
unformatted=$(grep -oE '^[^:]+\.(cpp|h)' "$build/format.log" | sort -u || true)
[ -z "$unformatted" ] || printf 'not formatted: %s\n' $unformatted

tidy_files=${#sources[@]}
format_files=${#formatted[@]}
bad_format=$(grep -c . <<<"$unformatted" || true)
[ -n "$unformatted" ] || bad_format=0
echo "tidy-format: clang-tidy $findings findings in $tidy_files files;" \
  "clang-format: $bad_format of $format_files files not formatted"
[ "$tidy_failed" = 0 ] && [ "$format_failed" = 0 ]
