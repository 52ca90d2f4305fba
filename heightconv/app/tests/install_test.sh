#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that ORLIVAN lands where a
# desktop's application list and a software centre find it: the program, its
# .desktop entry, its icons in the hicolor theme and its AppStream metainfo.
set -euo pipefail
build_dir="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }

[[ -x "$prefix/bin/orlivan" ]] || fail "bin/orlivan missing"
desktop="$prefix/share/applications/orlivan.desktop"
[[ -f "$desktop" ]] || fail "orlivan.desktop missing"
grep -qx 'Type=Application' "$desktop" || fail "desktop entry is no application"
grep -qx 'Exec=orlivan %f' "$desktop" || fail "desktop entry does not start orlivan with the chosen file"
grep -qx 'Icon=orlivan' "$desktop" || fail "desktop entry names no orlivan icon"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi

for size in 16 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/orlivan.png"
  [[ -f "$icon" ]] || fail "icon ${size}x${size} missing"
  # PNG signature, then the IHDR width and height as big-endian words.
  header=$(od -An -tx1 -N24 "$icon" | tr -d ' \n')
  [[ "${header:0:16}" == "89504e470d0a1a0a" ]] || fail "icon ${size}x${size} is no PNG"
  printf -v expected '%08x%08x' "$size" "$size"
  [[ "${header:32:16}" == "$expected" ]] || fail "icon ${size}x${size} has another size"
done

grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/orlivan.svg" || fail "no scalable icon"
metainfo="$prefix/share/metainfo/org.example.leveltools.orlivan.metainfo.xml"
grep -q '<launchable type="desktop-id">orlivan.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not name orlivan.desktop"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$metainfo" >/dev/null || fail "the metainfo is not valid"
fi

# Without a display the program says so and ends cleanly instead of crashing.
set +e
message=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/orlivan" 2>&1 >/dev/null)
status=$?
set -e
[[ $status -eq 1 ]] || fail "orlivan without a display exited with $status"
[[ "$message" == *"Cannot open a display"* ]] || fail "orlivan without a display said: $message"
echo "orlivan install: passed"
