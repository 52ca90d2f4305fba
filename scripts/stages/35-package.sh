#!/usr/bin/env bash
# The packages a user gets. The Debian packages (leveltools, the command-line
# tools, and orlivan, the dialog) are built with the time of the last commit in
# an empty folder, built a second time in another and compared byte for byte
# (what differs is named when they differ), checked with lintian at its most
# pedantic and with hardening-check, and each is installed on this machine
# alone with apt-get (so its Depends are resolved for real), its programs run
# from the PATH, its pages and desktop files checked, and removed again,
# whatever happened. Then the zips of the Windows builds (build-win32/ and
# build-win64/, the Windows stages') must hold the five programs, the README
# for Windows users and the licence notices, and their installers, made twice
# with the same bytes, are installed, run and uninstalled under Wine in a
# prefix of their own, leaving nothing behind.
set -euo pipefail
scripts/install-deps.sh build test gui win32 win64 package
source scripts/jobs.sh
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
  for flavour in win32 win64; do
    WINEPREFIX="$root/build-$flavour/wineprefix" timeout 30 wineserver -k 2>/dev/null || true
  done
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

# A build of the programs from an empty folder $1. Both builds of the
# comparison are made here, one after the other, after every package that any
# stage needs is installed (above): build/ of the native stage may have been
# compiled before a later stage's packages upgraded the C library's headers,
# which dpkg gives their packaged (older) times, so that building build/ again
# would recompile nothing and compare stale objects with fresh ones.
fresh_build() {
  rm -rf "$1"
  cmake --preset default -B "$1" -DLEVELTOOLS_BUILD_TESTS=OFF >/dev/null
  cmake --build "$1" >/dev/null
}
installed_packages() { dpkg-query -W -f='${Package}:${Architecture} ${Version}\n' | sort; }

echo "--- Debian packages"
installed_packages >"$work/packages-before"
fresh_build "$work/first"
mapfile -t debs < <(make_debs "$work/first")
[[ ${#debs[@]} -eq ${#packages[@]} ]] || { echo "cpack made ${debs[*]}" >&2; exit 1; }
for deb in "${debs[@]}"; do
  echo "    $(basename "$deb"): $(stat -c %s "$deb") bytes"
  echo "      Depends: $(dpkg-deb -f "$deb" Depends)"
done
if dpkg-deb -f "$work/first/leveltools_"*.deb Depends | grep -Eq 'gtk|cairo|pango'; then
  echo "leveltools depends on the window system" >&2
  exit 1
fi

# Reproducible: a second build from another empty folder gives the same bytes.
fresh_build "$work/second"
installed_packages >"$work/packages-after"
reproducible=yes
for deb in $(make_debs "$work/second"); do
  if ! cmp -s "$deb" "$work/first/$(basename "$deb")"; then
    echo "two builds of $(basename "$deb") differ:" >&2
    python3 "$root/packaging/tests/deb_difference.py" "$work/first/$(basename "$deb")" "$deb" >&2 ||
      true
    reproducible=no
  fi
done
if [[ $reproducible == no ]]; then
  if ! cmp -s "$work/packages-before" "$work/packages-after"; then
    echo "    the installed packages changed while the two builds ran (another package" \
      "manager run?):" >&2
    diff "$work/packages-before" "$work/packages-after" | grep '^[<>]' | sed 's/^/      /' >&2
  fi
  exit 1
fi
echo "    a second build from an empty folder gave the same bytes"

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
  bash "$root/packaging/tests/installed_package_test.sh" "$root" "$work/$package" "$package" \
    "$work/first"
  purge "$package"
  installed=""
  for program in kestram orlivan raw2tga img2raw datafile; do
    [[ ! -e /usr/bin/$program ]] ||
      { echo "/usr/bin/$program stayed after the removal of $package" >&2; exit 1; }
  done
  echo "    $package: installed alone, run and removed"
done

echo "--- Windows zips and installers"
# The 32-bit build is the main one; the 64-bit build's zip and installer stand
# beside it. Each zip's programs answer their --help in their own build's Wine
# prefix.
installers=()
for flavour in win32 win64; do
  build="build-$flavour"
  cmake --preset "$flavour" >/dev/null
  timeout -k 10 1200 cmake --build --preset "$flavour" >/dev/null
  rm -f "$build"/leveltools-*.zip "$build"/leveltools-*-setup.exe
  (cd "$build" && cpack -G ZIP >/dev/null && cpack -G NSIS >/dev/null)
  WINEPREFIX="$root/$build/wineprefix" python3 "$root/packaging/tests/windows_zip_test.py" \
    "$root" "$build"/leveltools-*-"$flavour".zip "$build/packaging/link-maps"
  installer=$(ls "$build"/leveltools-*-"$flavour"-setup.exe)
  cp "$installer" "$work/first-$flavour-setup.exe"
  (cd "$build" && cpack -G NSIS >/dev/null)
  if ! cmp -s "$installer" "$work/first-$flavour-setup.exe"; then
    echo "two runs of cpack gave two different $(basename "$installer")" >&2
    exit 1
  fi
  echo "    $(basename "$installer"): a second run of cpack gave the same bytes"
  installers+=("$build"/leveltools-*-"$flavour".zip "$installer")
done
timeout -k 10 600 python3 "$root/packaging/tests/windows_installer_test.py" "${installers[@]}"
