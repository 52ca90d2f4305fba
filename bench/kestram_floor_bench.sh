#!/usr/bin/env bash
# KESTRAM against the floor of its design (one read, one copy into a second
# image, one write: whole_read_write --two-images), at 50 and 200 MB: the two
# run alternately, RUNS times each, and the medians are compared, so that a
# machine busy with something else slows both alike. Also prints mawk and
# Python doing the same edit once, KESTRAM's peak memory as a ratio to the
# input, and the 200 MB time as a multiple of the 50 MB time. Put TMPDIR on a
# tmpfs to measure the program rather than the disk.
#   bench/kestram_floor_bench.sh BUILD_DIR [RUNS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="$(cd "$1" && pwd)/bin"
runs="${2:-9}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# wall seconds and peak RSS (KiB) of one run
once() {
  rm -f qel_out.prp copy.prp
  /usr/bin/time -f "%e %M" -o t.txt "$@" >/dev/null
  cat t.txt
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ratio() { awk "BEGIN{ printf \"%.2f\", ($1 > 0 ? $2 / $1 : 0) }"; }

printf '%-7s %10s %10s %7s %9s %9s %12s\n' input "two images" kestram ratio mawk python3 "peak memory"
declare -A kestram_s
for mb in 50 200; do
  python3 "$here/make_props.py" "level$mb.prp" "$mb"
  : >floor.txt
  : >kestram.txt
  peak=0
  for ((i = 0; i < runs; ++i)); do
    once "$bin/whole_read_write" "level$mb.prp" copy.prp --two-images | cut -d' ' -f1 >>floor.txt
    read -r secs kib < <(once "$bin/kestram" "level$mb.prp" 100 -50)
    echo "$secs" >>kestram.txt
    ((kib > peak)) && peak=$kib
  done
  cp qel_out.prp kestram_out.prp
  floor=$(median <floor.txt)
  kestram=$(median <kestram.txt)
  kestram_s[$mb]=$kestram
  read -r awk_s _ < <(once mawk -v x=100 -v z=-50 -f "$here/props_move.awk" "level$mb.prp")
  read -r py_s _ < <(once python3 "$here/props_move.py" "level$mb.prp" 100 -50)
  cmp -s qel_out.prp kestram_out.prp || echo "warning: the Python edit differs from kestram's output"
  bytes=$(stat -c %s "level$mb.prp")
  printf '%-7s %9ss %9ss %6sx %8ss %8ss %11sx\n' "$mb MB" "$floor" "$kestram" \
    "$(ratio "$floor" "$kestram")" "$awk_s" "$py_s" "$(ratio "$bytes" "$((peak * 1024))")"
  rm -f "level$mb.prp"
done
printf 'targets: kestram <= 1.15x two images, peak memory <= 2.1x the input\n'
printf '200 MB takes %sx the time of 50 MB\n' "$(ratio "${kestram_s[50]}" "${kestram_s[200]}")"
