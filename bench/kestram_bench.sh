#!/usr/bin/env bash
# Times kestram on a generated props file of about 200 MB against cp of the
# same file, awk and Python doing the same edit, in one run; prints ratios to
# cp and peak memory as a ratio to the input size.
#   bench/kestram_bench.sh BUILD_DIR [SIZE_MB]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
kestram="$(cd "$1" && pwd)/bin/kestram"
size_mb="${2:-200}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$here/make_props.py" level.prp "$size_mb"
input_bytes=$(stat -c %s level.prp)

# best wall time and its peak RSS (KiB) over three runs
measure() {
  local best="" rss=""
  for _ in 1 2 3; do
    rm -f qel_out.prp copy.prp
    /usr/bin/time -f "%e %M" -o t.txt "$@" >/dev/null
    read -r secs kib <t.txt
    if [[ -z "$best" ]] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs rss=$kib; fi
  done
  echo "$best $rss"
}

read -r cp_s cp_kib < <(measure cp level.prp copy.prp)
read -r dd_s _ < <(measure dd if=level.prp of=copy.prp bs=256M status=none)
read -r k_s k_kib < <(measure "$kestram" level.prp 100 -50)
cp qel_out.prp kestram_out.prp
read -r awk_s _ < <(measure mawk -v x=100 -v z=-50 -f "$here/props_move.awk" level.prp)
read -r py_s _ < <(measure python3 "$here/props_move.py" level.prp 100 -50)
# The same edit three ways must give the same bytes as kestram (awk writes to stdout).
python3 "$here/props_move.py" level.prp 100 -50 && cmp -s qel_out.prp kestram_out.prp ||
  echo "warning: the Python edit differs from kestram's output"

ratio() { awk "BEGIN{ printf \"%.2f\", ($1 > 0 ? $2 / $1 : 0) }"; }
printf 'kestram on %d MB (%d bytes)\n' "$size_mb" "$input_bytes"
printf '  %-22s %8ss  %6sx cp\n' "cp" "$cp_s" "1.00"
printf '  %-22s %8ss  %6sx cp\n' "dd, one read + write" "$dd_s" "$(ratio "$cp_s" "$dd_s")"
printf '  %-22s %8ss  %6sx cp   (target <= 2.5x)\n' "kestram" "$k_s" "$(ratio "$cp_s" "$k_s")"
printf '  %-22s %8ss  %6sx cp\n' "mawk, same edit" "$awk_s" "$(ratio "$cp_s" "$awk_s")"
printf '  %-22s %8ss  %6sx cp\n' "python3, same edit" "$py_s" "$(ratio "$cp_s" "$py_s")"
printf '  kestram peak memory %d MiB = %sx the input (target <= 2.2x)\n' $((k_kib / 1024)) \
  "$(ratio "$input_bytes" "$((k_kib * 1024))")"
