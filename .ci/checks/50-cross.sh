#!/usr/bin/env bash
# Cross builds with their tests under an emulator: Windows x86-64 (MinGW-w64,
# the unit tests and the end-to-end cases under wine, and the zip) and Linux
# ARM64 (the same under qemu-aarch64, with the software extended type).
# GoogleTest is built for each from Debian's sources. Runs alone too.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/lib.sh
need_packages cmake make googletest groff-base unzip \
  g++-mingw-w64-x86-64 wine wine64 g++-aarch64-linux-gnu qemu-user

jobs=$(nproc)
windows=build-ci-mingw
arm=build-ci-aarch64

# wine keeps its state in the build folder, made on the first start, which
# asks for no .NET or browser engine.
export WINEPREFIX="$PWD/$windows/wine" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$windows"
start=$SECONDS
wineboot -i
echo "cross: wine started in $((SECONDS - start)) s"
cmake --preset mingw -B "$windows" >/dev/null
cmake --build "$windows" -j"$jobs" >/dev/null
ctest --test-dir "$windows" --output-on-failure -j"$jobs"
rm -f "$windows"/tabfunc-*.zip
(cd "$windows" && cpack >/dev/null)
zip=$(ls "$windows"/tabfunc-*-windows-x86_64.zip)
listing=$(unzip -l "$zip")
for member in tabfunc.exe tabfunc.txt examples/first.txt examples/second.txt; do
  grep -q "/$member\$" <<<"$listing" || { echo "cross: $zip lacks $member"; exit 1; }
done
echo "cross: $zip"
wineserver -k || true

cmake --preset aarch64 -B "$arm" >/dev/null
cmake --build "$arm" -j"$jobs" >/dev/null
ctest --test-dir "$arm" --output-on-failure -j"$jobs"
