#!/usr/bin/env bash
# Paths longer than 260 characters through every console program, natively and
# under Wine, where the Windows programs name them absolutely (Z:\...):
#   * raw2tga: the map and its image in a folder whose path is that long, an
#     image there replaced, and the streaming conversion of the options;
#   * datafile: pack, list, test, cat --mount and extract with the archive
#     and the tree in that folder (extract makes every file through the
#     directories it holds, so a whole name beyond the data file layer's 247
#     bytes is written);
#   * KESTRAM and datafile put and cat: a name of at most 247 bytes (the
#     layer's limit) relative to a working folder, the two together longer
#     than 260 characters.
# Nothing but what the programs were asked to write is left beside the files.
#   KESTRAM, RAW2TGA, DATAFILE  the programs
#   LAUNCHER                    how to run them (cmake/wine-run.sh), or empty
#   SAMPLES                     the samples folder
set -uo pipefail
: "${KESTRAM:?}" "${RAW2TGA:?}" "${DATAFILE:?}" "${SAMPLES:?}"
launcher=()
[[ -n "${LAUNCHER:-}" ]] && launcher=("$LAUNCHER")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
run() { "${launcher[@]}" "$@" </dev/null; }
# The name a program gets: the Windows form under Wine, whose Z: is /.
name() { if [[ ${#launcher[@]} -gt 0 ]]; then local p="Z:$1" && echo "${p//\//\\}"; else echo "$1"; fi; }
part() { printf "$1%.0s" $(seq 70); }

outer="$work/$(part a)/$(part b)"
long="$outer/$(part c)/$(part d)"
mkdir -p "$long/tree/maps"
cp "$SAMPLES/hills.raw" "$SAMPLES/harbour.prp" "$long/"
cp "$SAMPLES/harbour.prp" "$long/tree/maps/"
L=$(name "$long")
echo "folder: ${#L} characters"
[[ ${#L} -gt 260 ]] || fail "the folder's name is only ${#L} characters"

# Each Windows program's manifest declares it long path aware.
if [[ ${#launcher[@]} -gt 0 ]]; then
  for program in "$KESTRAM" "$RAW2TGA" "$DATAFILE"; do
    grep -qF '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true' \
      "$program" || fail "$(basename "$program")'s manifest does not declare longPathAware"
  done
fi

# raw2tga
run "$RAW2TGA" "$L/hills.raw" "$L/hills.tga" 128 128 || fail "raw2tga exited with $?"
[[ "$(stat -c %s "$long/hills.tga" 2>/dev/null)" == 16402 ]] || fail "raw2tga wrote no 128 x 128 TGA"
run "$RAW2TGA" "$L/hills.raw" "$L/hills.tga" 64 64 || fail "raw2tga over an image exited with $?"
[[ "$(stat -c %s "$long/hills.tga" 2>/dev/null)" == 4114 ]] || fail "raw2tga did not replace the image"
run "$RAW2TGA" --size 128x128 "$L/hills.raw" "$L/hills.png" 128 128 ||
  fail "raw2tga --size exited with $?"
[[ "$(head -c 4 "$long/hills.png" 2>/dev/null | od -An -tx1 | tr -d ' ')" == 89504e47 ]] ||
  fail "raw2tga --size wrote no PNG"

# datafile, archives
run "$DATAFILE" pack "$L/maps.arc" "$L/tree" || fail "datafile pack exited with $?"
listed=$(run "$DATAFILE" list "$L/maps.arc" | tr -d '\r') ||
  fail "datafile list exited with $?"
[[ "$listed" == "MAPS/HARBOUR.PRP"$'\t'"$(stat -c %s "$SAMPLES/harbour.prp")" ]] ||
  fail "datafile list gave: $listed"
run "$DATAFILE" test "$L/maps.arc" || fail "datafile test exited with $?"
run "$DATAFILE" cat --mount "$L/maps.arc" maps/harbour.prp >"$work/mounted.prp" ||
  fail "datafile cat --mount exited with $?"
cmp -s "$work/mounted.prp" "$SAMPLES/harbour.prp" || fail "datafile cat --mount gave other bytes"
run "$DATAFILE" extract "$L/maps.arc" "$L/out" 2>"$work/extract.err" ||
  fail "datafile extract exited with $?: $(cat "$work/extract.err")"
cmp -s "$long/out/MAPS/HARBOUR.PRP" "$SAMPLES/harbour.prp" ||
  fail "datafile extract wrote other bytes or none"

# KESTRAM and datafile put and cat, by a relative name from a folder.
relative="$(part c)/$(part d)"
[[ ${#relative} -le 247 && $((${#L} - 0)) -gt 260 ]] || fail "the relative name is ${#relative} bytes"
(cd "$outer" && run "$KESTRAM" "$relative/harbour.prp" 100 -50) || fail "KESTRAM exited with $?"
[[ -s "$outer/qel_out.prp" ]] && ! cmp -s "$outer/qel_out.prp" "$SAMPLES/harbour.prp" ||
  fail "KESTRAM moved nothing"
(cd "$outer" && "${launcher[@]}" "$DATAFILE" put --compressed "$relative/kept.prp" \
  <"$SAMPLES/harbour.prp") || fail "datafile put exited with $?"
(cd "$outer" && run "$DATAFILE" cat --compressed "$relative/kept.prp" >"$work/kept.prp") ||
  fail "datafile cat exited with $?"
cmp -s "$work/kept.prp" "$SAMPLES/harbour.prp" || fail "datafile cat gave other bytes"

# What the runs made, and nothing else (no temporary left).
left=$(cd "$long" && ls -A | sort | tr '\n' ' ')
[[ "$left" == "harbour.prp hills.png hills.raw hills.tga kept.prp maps.arc out tree " ]] ||
  fail "the folder holds: $left"

[[ $failures -eq 0 ]] && echo "long paths: all checks passed"
[[ $failures -eq 0 ]]
