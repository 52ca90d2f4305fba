#!/usr/bin/env bash
# Times kestram on a generated props file of about 200 MB against cp of the
# same file, one whole read plus one whole write of it (plain and on huge
# pages), the same read copied into a second, growing image that is then
# written (the floor of holding input and output as two whole images), and
# awk and Python doing the same edit, in one run; prints each time
# as a ratio to cp and to the whole read + write, peak memory as a ratio to the
# input, and kestram on a quarter of the file, whose time should scale
# linearly. Put TMPDIR on a tmpfs to measure the program rather than the disk.
#   bench/kestram_bench.sh BUILD_DIR [SIZE_MB] [RUNS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="$(cd "$1" && pwd)/bin"
kestram="$bin/kestram"
size_mb="${2:-200}"
runs="${3:-3}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$here/make_props.py" level.prp "$size_mb"
python3 "$here/make_props.py" quarter.prp "$((size_mb / 4))"
input_bytes=$(stat -c %s level.prp)

# best wall time and its peak RSS (KiB) over $runs runs
measure() {
  local best="" rss=""
  for ((i = 0; i < runs; ++i)); do
    rm -f qel_out.prp copy.prp
    /usr/bin/time -f "%e %M" -o t.txt "$@" >/dev/null
    read -r secs kib <t.txt
    if [[ -z "$best" ]] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs rss=$kib; fi
  done
  echo "$best $rss"
}

read -r cp_s _ < <(measure cp level.prp copy.prp)
read -r whole_s _ < <(measure "$bin/whole_read_write" level.prp copy.prp)
read -r huge_s _ < <(measure "$bin/whole_read_write" level.prp copy.prp --huge-pages)
read -r two_s _ < <(measure "$bin/whole_read_write" level.prp copy.prp --two-images)
read -r quarter_s _ < <(measure "$kestram" quarter.prp 100 -50)
read -r k_s k_kib < <(measure "$kestram" level.prp 100 -50)
cp qel_out.prp kestram_out.prp
read -r awk_s _ < <(measure mawk -v x=100 -v z=-50 -f "$here/props_move.awk" level.prp)
read -r py_s _ < <(measure python3 "$here/props_move.py" level.prp 100 -50)
# The same edit in Python must give the same bytes as kestram.
python3 "$here/props_move.py" level.prp 100 -50 && cmp -s qel_out.prp kestram_out.prp ||
  echo "warning: the Python edit differs from kestram's output"

ratio() { awk "BEGIN{ printf \"%.2f\", ($1 > 0 ? $2 / $1 : 0) }"; }
row() { printf '  %-30s %7ss %7sx %7sx\n' "$1" "$2" "$(ratio "$cp_s" "$2")" "$(ratio "$whole_s" "$2")"; }
printf 'kestram on %d MB (%d bytes), best of %d\n' "$size_mb" "$input_bytes" "$runs"
printf '  %-30s %8s %8s %8s\n' "" "time" "/ cp" "/ whole"
row "cp" "$cp_s"
row "whole read + write" "$whole_s"
row "whole read + write, huge pages" "$huge_s"
row "two images (read, copy, write)" "$two_s"
row "kestram" "$k_s"
row "mawk, same edit" "$awk_s"
row "python3, same edit" "$py_s"
printf '  targets: kestram <= 1.3x whole read + write, <= 3x cp; kestram = %sx two images\n' \
  "$(ratio "$two_s" "$k_s")"
printf '  kestram peak memory %d MiB = %sx the input (target <= 2.1x)\n' $((k_kib / 1024)) \
  "$(ratio "$input_bytes" "$((k_kib * 1024))")"
printf '  kestram on %d MB %ss: the full size takes %sx as long (target <= 4.3x)\n' \
  "$((size_mb / 4))" "$quarter_s" "$(ratio "$quarter_s" "$k_s")"
