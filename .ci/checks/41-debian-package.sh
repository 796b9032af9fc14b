#!/usr/bin/env bash
# The Debian package: cpack -G DEB builds it, its control fields and files
# are in place (the manual page and the changelog gzipped), lintian finds
# nothing to say of it, and (as root) it installs with dpkg -i, runs, and
# is removed again unless it was installed before.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/lib.sh
need_packages cmake make g++ dpkg-dev pkg-config libedit-dev lintian

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

program_build
rm -f "$build"/tabfunc_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tabfunc_*.deb)
echo "package: $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tabfunc ] && pass || fail "Package: $(field Package)"
[ -n "$(field Maintainer)" ] && pass || fail "no Maintainer field"
[[ $(field Depends) == *libc6* && $(field Depends) == *libstdc++6* &&
  $(field Depends) == *libedit2* ]] && pass || fail "Depends: $(field Depends)"
[[ $(field Description) == "add, multiply"* ]] && pass ||
  fail "Description: $(field Description)"
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/tabfunc ./usr/share/man/man1/tabfunc.1.gz \
  ./usr/share/doc/tabfunc/changelog.Debian.gz ./usr/share/lintian/overrides/tabfunc \
  ./usr/share/doc/tabfunc/examples/first.txt ./usr/share/doc/tabfunc/copyright; do
  grep -q " $file\$" <<<"$contents" && pass || fail "the package lacks $file"
done

# The copyright file in Debian's machine-readable form, carrying LICENSE.
unpacked=$(mktemp -d "${TMPDIR:-/tmp}/tabfunc-deb-copyright-XXXXXX")
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
copyright=$(cat "$unpacked/usr/share/doc/tabfunc/copyright")
# The gzipped manual page is the page itself; the changelog names the
# package's version.
zcat "$unpacked/usr/share/man/man1/tabfunc.1.gz" | cmp -s - doc/tabfunc.1 && pass ||
  fail "tabfunc.1.gz is not doc/tabfunc.1"
[[ $(zcat "$unpacked/usr/share/doc/tabfunc/changelog.Debian.gz" | head -n 1) == \
  "tabfunc ($(field Version)) "* ]] && pass ||
  fail "changelog.Debian.gz does not begin with version $(field Version)"
rm -rf "$unpacked"
trap - EXIT
[ "$(head -n 1 <<<"$copyright")" = \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] &&
  grep -qx 'Files: \*' <<<"$copyright" &&
  grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' LICENSE)" <<<"$copyright" &&
  [ "$(grep -c '^License: Expat$' <<<"$copyright")" = 2 ] && pass ||
  fail "copyright is not in the machine-readable form:"$'\n'"$copyright"
# The indented licence text is that of LICENSE below its heading.
license=$(sed -n 's/^ //p' <<<"$copyright" | sed 's/^\.$//')
[ "$license" = "$(tail -n +5 LICENSE)" ] && pass ||
  fail "the copyright file's licence text differs from LICENSE"

# Debian's own checks of a package: no error or warning, the hardening
# flags among them. Its note that CI runs it as root is no finding.
tags=$(lintian "$deb" 2>&1 |
  grep -v -e '^running with root privileges is not recommended!$') || true
[ -z "$tags" ] && pass || fail "lintian:"$'\n'"$tags"
# Nothing at all, informational and pedantic tags included, of the manual
# page, the changelog and the hardening of the program.
tags=$(lintian --display-info --pedantic "$deb" 2>&1 |
  grep -E 'tabfunc\.1|man1|manpage|changelog|hardening-') || true
[ -z "$tags" ] && pass ||
  fail "lintian on the manual page, changelog or hardening:"$'\n'"$tags"

if [ "$(id -u)" != 0 ]; then
  echo "not root: dpkg -i skipped"
else
  installed_before=$(dpkg-query -W -f='${Status}' tabfunc 2>/dev/null || true)
  dpkg -i "$deb" >/dev/null
  [[ $installed_before == *"ok installed"* ]] || trap 'dpkg -r tabfunc >/dev/null' EXIT
  work=$(mktemp -d "${TMPDIR:-/tmp}/tabfunc-deb-XXXXXX")
  cp /usr/share/doc/tabfunc/examples/*.txt "$work"
  got=$(cd "$work" && printf '1 first.txt 2 second.txt 4 product.txt 7' |
    /usr/bin/tabfunc >/dev/null && tr '\n' ' ' <product.txt) || true
  rm -rf "$work"
  [ "$got" = "2 24 3 38.5 4 54 5 67.5 6 76 " ] && pass ||
    fail "the installed tabfunc wrote the product \"$got\""
  dpkg -L tabfunc | grep -qx /usr/share/man/man1/tabfunc.1.gz && pass ||
    fail "dpkg -L does not list the manual page"
fi

echo "debian package: $passed passed, $failed failed"
[ "$failed" = 0 ]
