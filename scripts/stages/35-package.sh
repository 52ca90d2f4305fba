#!/usr/bin/env bash
# The packages a user gets. The Debian packages of build/ (leveltools, the
# command-line tools, and orlivan, the dialog) are built with the time of the
# last commit, built a second time in another folder and compared byte for
# byte, checked with lintian at its most pedantic and with hardening-check,
# and each is installed on this machine alone with apt-get (so its Depends are
# resolved for real), its programs run from the PATH, its pages and desktop
# files checked, and removed again, whatever happened. Then the zip of the
# Windows build (build-win32/) must hold the four programs, the README for
# Windows users and the licence notices. Runs after the native and Windows
# stages, whose builds it reuses.
set -euo pipefail
scripts/install-deps.sh build test gui win32 package
root="$PWD"
packages=(leveltools orlivan)
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)

for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    echo "$package is installed on this machine already; remove it (apt-get purge $package)" \
      "before this stage" >&2
    exit 1
  fi
done

# The packages' file times come from the last commit, so the same sources give
# the same bytes.
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
export SOURCE_DATE_EPOCH

work="$(mktemp -d)"
installed=""
export WINEPREFIX="$root/build-win32/wineprefix" WINEDEBUG=-all
purge() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=1200 purge -y -qq "$1" >/dev/null
}
cleanup() {
  if [[ -n "$installed" ]]; then
    purge "$installed" || echo "could not remove $installed" >&2
  fi
  rm -rf "$work"
  timeout 30 wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
# A stage that is stopped still removes the package.
trap 'exit 130' INT TERM HUP

# Builds the Debian packages of the build folder $1 and prints their paths.
make_debs() {
  rm -f "$1"/*.deb
  (cd "$1" && cpack -G DEB >/dev/null)
  ls "$1"/*.deb
}

echo "--- Debian packages"
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
mapfile -t debs < <(make_debs "$root/build")
[[ ${#debs[@]} -eq ${#packages[@]} ]] || { echo "cpack made ${debs[*]}" >&2; exit 1; }
for deb in "${debs[@]}"; do
  echo "    $(basename "$deb"): $(stat -c %s "$deb") bytes"
  echo "      Depends: $(dpkg-deb -f "$deb" Depends)"
done
if dpkg-deb -f "$root/build/leveltools_"*.deb Depends | grep -Eq 'gtk|cairo|pango'; then
  echo "leveltools depends on the window system" >&2
  exit 1
fi

# Reproducible: a second build of the programs, elsewhere, gives the same bytes.
cmake --preset default -B "$work/again" -DLEVELTOOLS_BUILD_TESTS=OFF >/dev/null
cmake --build "$work/again" >/dev/null
for deb in $(make_debs "$work/again"); do
  cmp "$deb" "$root/build/$(basename "$deb")" ||
    { echo "two builds of $(basename "$deb") differ" >&2; exit 1; }
done
echo "    a second build gave the same bytes"

lint_report=$(lintian --pedantic --display-info --display-experimental "${debs[@]}" 2>&1 |
  grep -v 'running with root privileges') || true
if [[ -n "$lint_report" ]]; then
  sed 's/^/    /' <<<"$lint_report"
  echo "lintian has tags for the packages" >&2
  exit 1
fi
echo "    lintian --pedantic --display-info --display-experimental: no tag"

# Every program of the packages, as installed. Control-flow protection is
# compiled in (-fcf-protection), but the ELF marking needs every object linked,
# and Debian 12's C start files carry none, so hardening-check cannot find it.
for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$work/unpacked"
done
(cd "$work/unpacked/usr/bin" && hardening-check --nocfprotection -- *) | sed 's/^/    /'
for program in "$work/unpacked/usr/bin/"*; do
  objdump -d "$program" | grep -c endbr64 >/dev/null ||
    { echo "$(basename "$program") has no control-flow protection" >&2; exit 1; }
done

for deb in "${debs[@]}"; do
  package=$(dpkg-deb -f "$deb" Package)
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=1200 install -y -qq --no-install-recommends "$deb" >/dev/null
  installed=$package
  bash "$root/packaging/tests/installed_package_test.sh" "$root" "$work/$package" "$package"
  purge "$package"
  installed=""
  for program in kestram orlivan raw2tga img2raw datafile; do
    [[ ! -e /usr/bin/$program ]] ||
      { echo "/usr/bin/$program stayed after the removal of $package" >&2; exit 1; }
  done
  echo "    $package: installed alone, run and removed"
done

echo "--- Windows zip"
cmake --preset win32 >/dev/null
timeout -k 10 1200 cmake --build --preset win32 >/dev/null
rm -f build-win32/leveltools-*.zip
(cd build-win32 && cpack -G ZIP >/dev/null)
python3 "$root/packaging/tests/windows_zip_test.py" "$root" build-win32/leveltools-*-win32.zip \
  build-win32/packaging/link-maps
