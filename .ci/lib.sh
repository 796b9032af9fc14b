# Helpers for .ci/run and the scripts in .ci/checks.

# need_packages PACKAGE...: installs those Debian packages that are missing.
need_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  # Two runs on one machine take turns at apt's locks instead of failing.
  local turn=()
  command -v flock >/dev/null && turn=(flock /tmp/tabfunc-ci-apt.lock)
  if [ -z "${tabfunc_apt_updated:-}" ]; then
    "${turn[@]}" apt-get update -qq || return 1
    tabfunc_apt_updated=1
  fi
  DEBIAN_FRONTEND=noninteractive "${turn[@]}" apt-get install -y -qq \
    -o DPkg::Lock::Timeout=600 "${missing[@]}" </dev/null
}

# program_build: sets build to the one folder where the checks that need only
# the program (Release, without the tests) share their build: the first
# builds it, the later ones find it up to date. A lock in it keeps two checks
# run at once from building it together.
program_build() {
  build="build-ci-program"
  mkdir -p "$build" || return 1
  (
    if command -v flock >/dev/null; then
      exec 9>"$build/.lock"
      flock 9
    fi
    cmake -S . -B "$build" -DTABFUNC_TESTS=OFF \
      -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null &&
      cmake --build "$build" -j"$(nproc)" >/dev/null
  )
}
