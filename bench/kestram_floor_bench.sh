#!/usr/bin/env bash
# KESTRAM against the floor of its design (one read, one copy into a second
# image, one write: whole_read_write --two-images), at 50 and 200 MB: the two
# run alternately, RUNS times each, and the medians are compared, so that a
# machine busy with something else slows both alike. Also prints mawk and
# Python doing the same edit once, KESTRAM's peak memory as a ratio to the
# input, the machine's one-minute load average before and after each row's
# runs (other work slows the two alike, but not exactly), and the 200 MB time
# as a multiple of the 50 MB time. Put TMPDIR on a tmpfs to measure the
# program rather than the disk.
#   bench/kestram_floor_bench.sh BUILD_DIR [RUNS]
set -euo pipefail
export LC_ALL=C  # a point in every number the script reads back
here="$(cd "$(dirname "$0")" && pwd)"
bin="$(cd "$1" && pwd)/bin"
runs="${2:-9}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# wall seconds and peak RSS (KiB) of one run; the seconds to the microsecond,
# as time's own are rounded to hundredths, a sixth of the 50 MB floor
once() {
  rm -f qel_out.prp copy.prp
  local start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o t.txt "$@" >/dev/null
  local end=$EPOCHREALTIME
  echo "$(awk "BEGIN{ printf \"%.4f\", $end - $start }") $(cat t.txt)"
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# $2 / $1, with $3 decimals (2 unless given)
ratio() { awk "BEGIN{ printf \"%.${3:-2}f\", ($1 > 0 ? $2 / $1 : 0) }"; }
load() { cut -d' ' -f1 /proc/loadavg; }

printf '%-7s %10s %10s %7s %9s %9s %12s %10s\n' input "two images" kestram ratio mawk python3 \
  "peak memory" load
declare -A kestram_s
for mb in 50 200; do
  python3 "$here/make_props.py" "level$mb.prp" "$mb"
  : >floor.txt
  : >kestram.txt
  peak=0
  before=$(load)
  for ((i = 0; i < runs; ++i)); do
    once "$bin/whole_read_write" "level$mb.prp" copy.prp --two-images | cut -d' ' -f1 >>floor.txt
    read -r secs kib < <(once "$bin/kestram" "level$mb.prp" 100 -50)
    echo "$secs" >>kestram.txt
    ((kib > peak)) && peak=$kib
  done
  after=$(load)
  cp qel_out.prp kestram_out.prp
  floor=$(median <floor.txt)
  kestram=$(median <kestram.txt)
  kestram_s[$mb]=$kestram
  read -r awk_s _ < <(once mawk -v x=100 -v z=-50 -f "$here/props_move.awk" "level$mb.prp")
  read -r py_s _ < <(once python3 "$here/props_move.py" "level$mb.prp" 100 -50)
  cmp -s qel_out.prp kestram_out.prp || echo "warning: the Python edit differs from kestram's output"
  bytes=$(stat -c %s "level$mb.prp")
  printf '%-7s %9ss %9ss %6sx %8ss %8ss %11sx %10s\n' "$mb MB" "$floor" "$kestram" \
    "$(ratio "$floor" "$kestram")" "$awk_s" "$py_s" "$(ratio "$bytes" "$((peak * 1024))" 3)" \
    "$before-$after"
  rm -f "level$mb.prp"
done
printf 'targets: kestram <= 1.15x two images, peak memory <= 2.1x the input\n'
printf '200 MB takes %sx the time of 50 MB\n' "$(ratio "${kestram_s[50]}" "${kestram_s[200]}")"
