#!/usr/bin/env bash
# Checks one installed Debian package, installed alone, from a user's seat:
# leveltools' programs are on the PATH and work on the samples as the build's
# own programs do and man finds and renders their pages; orlivan's desktop
# entry, icons and AppStream metainfo validate, and its screenshot is there.
# The other package's programs are not there.
# Usage: installed_package_test.sh SOURCE_DIR WORK_DIR PACKAGE [BUILD_DIR]
# BUILD_DIR (SOURCE_DIR/build when not given) holds the programs of the
# build that the installed ones are compared with.
set -euo pipefail
root="$1"
work="$2"
mkdir -p "$work"
package="$3"
built="${4:-$root/build}"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

case "$package" in
  leveltools) ours=(kestram raw2tga img2raw datafile) others=(orlivan) ;;
  orlivan) ours=(orlivan) others=(kestram raw2tga img2raw datafile) ;;
  *) echo "no such package: $package" >&2; exit 2 ;;
esac
for program in "${ours[@]}"; do
  [[ "$(command -v "$program")" == "/usr/bin/$program" ]] || fail "$program is not /usr/bin/$program"
done
for program in "${others[@]}"; do
  [[ ! -e "/usr/bin/$program" ]] || fail "$package brought /usr/bin/$program"
done

if [[ "$package" == orlivan ]]; then
  desktop-file-validate /usr/share/applications/orlivan.desktop || fail "orlivan.desktop is not valid"
  for size in 16 32 48 64 128 256; do
    [[ -f /usr/share/icons/hicolor/${size}x${size}/apps/orlivan.png ]] || fail "no ${size}x${size} icon"
  done
  [[ -f /usr/share/icons/hicolor/scalable/apps/orlivan.svg ]] || fail "no scalable icon"
  appstreamcli validate --no-net --pedantic /usr/share/metainfo/*orlivan*.metainfo.xml >/dev/null ||
    fail "the metainfo is not valid"
  pngcheck -q /usr/share/doc/orlivan/orlivan-screenshot.png >/dev/null ||
    fail "no screenshot, or not a PNG image, in /usr/share/doc/orlivan"
  page=$(MANPAGER=cat MANWIDTH=80 man --warnings orlivan 2>"$work/man-warnings.txt") ||
    fail "man orlivan failed"
  [[ -s "$work/man-warnings.txt" ]] && fail "man orlivan warned: $(cat "$work/man-warnings.txt")"
  grep -q 'TGA' <<<"$page" || fail "man orlivan does not show the page"
  if [[ $failures -gt 0 ]]; then
    echo "$failures failure(s) in the installed package" >&2
    exit 1
  fi
  exit 0
fi

# KESTRAM on the sample props, compared with the build's own run.
mkdir -p "$work/installed" "$work/built"
for side in installed built; do
  cp "$root/samples/harbour.prp" "$work/$side/"
done
(cd "$work/installed" && kestram harbour.prp 100 -50) || fail "kestram exited with $?"
(cd "$work/built" && "$built/bin/kestram" harbour.prp 100 -50)
cmp -s "$work/installed/qel_out.prp" "$work/built/qel_out.prp" ||
  fail "the installed kestram wrote another qel_out.prp"
cmp -s "$work/installed/harbour.prp" "$root/samples/harbour.prp" || fail "kestram changed its input"
cmp -s "$work/installed/qel_out.prp" "$root/samples/harbour.prp" && fail "kestram moved nothing"

# raw2tga on the sample heightmap: a 128 x 128 image of 18 + 128 * 128 bytes.
raw2tga "$root/samples/hills.raw" "$work/hills.tga" 128 128 || fail "raw2tga exited with $?"
[[ "$(stat -c %s "$work/hills.tga" 2>/dev/null)" == 16402 ]] || fail "hills.tga has another size"
# img2raw takes the image back to the sample's bytes.
img2raw "$work/hills.tga" "$work/hills.raw" || fail "img2raw exited with $?"
cmp -s "$work/hills.raw" "$root/samples/hills.raw" || fail "img2raw did not give hills.raw back"

# datafile: a file kept scrambled and compressed reads back as it was.
(
  cd "$work"
  datafile put --scrambled --compressed kept.prp <"$root/samples/harbour.prp"
  datafile cat --scrambled --compressed kept.prp >back.prp
  cmp -s back.prp "$root/samples/harbour.prp"
) || fail "datafile did not give the sample back"

# bash-completion finds both completions where the package put them.
for program in datafile raw2tga img2raw; do
  # The loader returns 124 ("try again") once it has loaded a completion.
  bash -c 'source /usr/share/bash-completion/bash_completion; _completion_loader "$1"
    complete -p "$1"' _ "$program" 2>/dev/null | grep -q "_$program $program" ||
    fail "bash-completion does not load the completion of $program"
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$built/CMakeCache.txt")
for program in raw2tga img2raw datafile; do
  [[ "$("$program" --version | head -n 1)" == "$program $version" ]] || fail "$program --version"
  "$program" --version | grep -qx 'All rights reserved.' || fail "$program --version has no licence"
done

# man finds the page by name and renders it without a warning.
page=$(MANPAGER=cat MANWIDTH=80 man --warnings kestram 2>"$work/man-warnings.txt") ||
  fail "man kestram failed"
[[ -s "$work/man-warnings.txt" ]] && fail "man kestram warned: $(cat "$work/man-warnings.txt")"
grep -q 'qel_out.prp' <<<"$page" || fail "man kestram does not show the page"
grep -q 'OLDCRAP' <<<"$page" || fail "man kestram does not name OLDCRAP"


if [[ $failures -gt 0 ]]; then
  echo "$failures failure(s) in the installed package" >&2
  exit 1
fi
