#!/usr/bin/env bash
# Times KESTRAM.EXE under Wine on generated props files of 10 and 40 MB, and
# the native kestram on the same 40 MB, in one run: the Windows build must
# scale linearly (40 MB within 5x the 10 MB time) and stay within 3x of the
# native run. Wine's own start-up is timed alone and taken off.
#   bench/kestram_wine.sh WIN32_BUILD_DIR NATIVE_BUILD_DIR [RUNS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exe="$(cd "$1" && pwd)/bin/KESTRAM.EXE"
native="$(cd "$2" && pwd)/bin/kestram"
runs="${3:-3}"
wine_run="$here/../cmake/wine-run.sh"
: "${WINEPREFIX:=$(cd "$1" && pwd)/wineprefix}"
export WINEPREFIX WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$here/make_props.py" small.prp 10
python3 "$here/make_props.py" large.prp 40
: >empty.prp

# best wall time over $runs runs
measure() {
  local best=""
  for ((i = 0; i < runs; ++i)); do
    rm -f qel_out.prp
    /usr/bin/time -f "%e" -o t.txt "$@" >/dev/null
    read -r secs <t.txt
    if [[ -z "$best" ]] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; fi
  done
  echo "$best"
}

bash "$wine_run" "$exe" empty.prp 0 0 >/dev/null  # makes the prefix and starts the server
start_s=$(measure bash "$wine_run" "$exe" empty.prp 0 0)
small_s=$(measure bash "$wine_run" "$exe" small.prp 100 -50)
large_s=$(measure bash "$wine_run" "$exe" large.prp 100 -50)
cp qel_out.prp wine_out.prp
native_s=$(measure "$native" large.prp 100 -50)
cmp -s qel_out.prp wine_out.prp || echo "warning: KESTRAM.EXE's output differs from kestram's"

net() { awk "BEGIN{ v = $1 - $start_s; printf \"%.2f\", (v > 0.01 ? v : 0.01) }"; }
ratio() { awk "BEGIN{ printf \"%.2f\", ($1 > 0 ? $2 / $1 : 0) }"; }
printf 'KESTRAM.EXE under Wine, best of %d (Wine start-up %ss taken off)\n' "$runs" "$start_s"
printf '  10 MB %ss, 40 MB %ss: %sx (target <= 5x)\n' "$(net "$small_s")" "$(net "$large_s")" \
  "$(ratio "$(net "$small_s")" "$(net "$large_s")")"
printf '  native kestram on 40 MB %ss: Wine takes %sx (target <= 3x)\n' "$native_s" \
  "$(ratio "$native_s" "$(net "$large_s")")"
