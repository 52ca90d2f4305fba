#!/usr/bin/env bash
# The packages a user gets. The Debian package of build/ is checked with
# lintian, installed on this machine with apt-get (so its Depends are resolved
# for real), its programs run from the PATH on the samples, its manual page
# and desktop entry checked, and removed again, whatever happened. Then the
# zip of the Windows build (build-win32/) must hold the four programs and the
# README with CR LF line ends. Runs after the native and Windows stages, whose
# builds it reuses.
set -euo pipefail
scripts/install-deps.sh build test gui win32 package
root="$PWD"
package=leveltools
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)

if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
  echo "$package is installed on this machine already; remove it (apt-get purge $package)" \
    "before this stage" >&2
  exit 1
fi

work="$(mktemp -d)"
installed=0
export WINEPREFIX="$root/build-win32/wineprefix" WINEDEBUG=-all
cleanup() {
  if [[ $installed -eq 1 ]]; then
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$package" >/dev/null ||
      echo "could not remove $package" >&2
  fi
  rm -rf "$work"
  timeout 30 wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
# A stage that is stopped still removes the package.
trap 'exit 130' INT TERM HUP

echo "--- Debian package"
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
rm -f build/${package}_*.deb
(cd build && cpack -G DEB >/dev/null)
deb=$(ls "$root"/build/${package}_*.deb)
echo "    $(basename "$deb"): $(stat -c %s "$deb") bytes"
echo "    Depends: $(dpkg-deb -f "$deb" Depends)"
lint_status=0
lint_report=$(lintian --fail-on error,warning "$deb" 2>&1) || lint_status=$?
grep -v 'running with root privileges' <<<"$lint_report" | sed 's/^/    /' || true
[[ $lint_status -eq 0 ]] || { echo "lintian reports errors or warnings" >&2; exit 1; }
echo "    lintian: no errors, no warnings"

"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
installed=1
bash "$root/packaging/tests/installed_package_test.sh" "$root" "$work"

"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$package" >/dev/null
installed=0
for program in kestram orlivan raw2tga datafile; do
  [[ ! -e /usr/bin/$program ]] || { echo "/usr/bin/$program stayed after the removal" >&2; exit 1; }
done
echo "    installed, run and removed"

echo "--- Windows zip"
cmake --preset win32 >/dev/null
timeout -k 10 1200 cmake --build --preset win32 >/dev/null
rm -f build-win32/${package}-*.zip
(cd build-win32 && cpack -G ZIP >/dev/null)
python3 "$root/packaging/tests/windows_zip_test.py" "$root/README.md" build-win32/${package}-*-win32.zip
