#!/usr/bin/env bash
# Times raw2tga on a generated 16-bit 8192 x 8192 heightmap (128 MiB, rolling
# hills with a little roughness), converted whole to PNG and to TGA, against
# cp of the source, netpbm (rawtopgm | pnmtopng) and ImageMagick doing the
# same, in one run. Prints each time as a ratio to cp and raw2tga's peak
# memory; checks that raw2tga's images hold the source's samples (netpbm
# decodes them). Then the PNG on that map and on a smooth one (the hills
# without the roughness, where the best filter differs): raw2tga on one core
# and on all usable cores, netpbm and ImageMagick, each run in turn so that a
# changing load falls on all alike, with the median time, the size and the
# peak memory of each; and whether one core and all write the same bytes.
#   bench/raw2tga_16bit_bench.sh BUILD_DIR [RUNS]
set -euo pipefail
# shellcheck source=image_bench_common.sh
source "$(dirname "$0")/image_bench_common.sh"
build="$(cd "$1" && pwd)"
raw2tga="$build/bin/raw2tga"
runs="${2:-5}"
png_runs=$((runs < 3 ? runs : 3))  # a PNG takes seconds
side=8192
im_convert=/usr/bin/convert  # Debian's ImageMagick, not whatever comes first on PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bin/make_heightmap" $side $side >src.raw
source_bytes=$(stat -c %s src.raw)
allow_large_magick_images "$work"
netpbm_png() { rawtopgm -bpp 2 -littleendian $side $side src.raw 2>/dev/null | pnmtopng >netpbm.png; }
netpbm_tga() {
  rawtopgm -bpp 2 -littleendian $side $side src.raw 2>/dev/null | pamdepth 255 | pamtotga -norle \
    >netpbm.tga 2>/dev/null
}
peak_kib() {
  /usr/bin/time -v -o time.txt "$@" >/dev/null
  awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt
}

im_gray=(-size "${side}x${side}" -depth 16 -endian LSB gray:src.raw)
ours=(--size "${side}x${side}" --depth 16 src.raw)

cp_s=$(best_time copy.raw "$runs" cp --reflink=never src.raw copy.raw)
# What any program that reads and writes through its own buffer pays (cp
# copies inside the system): a megabyte read and written at a time.
dd_s=$(best_time copy.raw "$runs" dd if=src.raw of=copy.raw bs=1M status=none)
tga_s=$(best_time out.tga "$runs" "$raw2tga" "${ours[@]}" out.tga $side $side)
netpbm_tga_s=$(best_time netpbm.tga "$runs" netpbm_tga)
im_tga_s=$(best_time im.tga "$runs" "$im_convert" "${im_gray[@]}" -depth 8 -type Grayscale \
  -compress None im.tga)
tga_kib=$(peak_kib "$raw2tga" "${ours[@]}" out.tga $side $side)

# raw2tga's images must hold the source: the PNG its 16-bit samples, the
# TGA each rounded to 8 bits, bottom row first.
cmp -s <(tail -c $((side * side)) out.tga) \
  <(rawtopgm -bpp 2 -littleendian $side $side src.raw 2>/dev/null | pamdepth 255 | pamflip -tb |
    tail -c $((side * side))) ||
  echo "warning: out.tga does not hold the source rounded to 8 bits"

ratio() { awk "BEGIN{ printf \"%.2f\", ($1 > 0 ? $2 / $1 : 0) }"; }
row() { printf '  %-34s %8ss  %6sx cp%s\n' "$1" "$2" "$(ratio "$cp_s" "$2")" "${3:-}"; }
printf 'raw2tga on a 16-bit %d x %d heightmap (%d MiB), best of %d runs (PNG: %d)\n' $side $side \
  $((source_bytes >> 20)) "$runs" "$png_runs"
row "cp" "$cp_s"
row "dd bs=1M" "$dd_s"
row "raw2tga to TGA" "$tga_s" "   (target <= 1.5x)"
row "rawtopgm | pamdepth | pamtotga" "$netpbm_tga_s"
row "ImageMagick to TGA" "$im_tga_s"
printf '  raw2tga peak memory: TGA %d MiB (source %d MiB)\n' $((tga_kib / 1024)) $((source_bytes >> 20))

# The PNG, on both maps. One core is the last of those the run may use.
"$build/bin/make_heightmap" $side $side smooth >smooth.raw
one_core=$(taskset -pc $$ | awk -F': ' '{ n = split($2, r, ","); sub(/.*-/, "", r[n]); print r[n] }')
png_ours() { "$raw2tga" --size "${side}x${side}" --depth 16 "$1.raw" "ours-all-$1.png" $side $side; }
png_ours_one() {
  taskset -c "$one_core" "$raw2tga" --size "${side}x${side}" --depth 16 "$1.raw" "ours-one-$1.png" \
    $side $side
}
png_netpbm() { rawtopgm -bpp 2 -littleendian $side $side "$1.raw" 2>/dev/null | pnmtopng >"netpbm-$1.png"; }
png_magick() {
  "$im_convert" -size "${side}x${side}" -depth 16 -endian LSB "gray:$1.raw" "magick-$1.png"
}
png_programs=(png_ours_one png_ours png_netpbm png_magick)
declare -A png_label=([png_ours_one]="raw2tga, 1 core" [png_ours]="raw2tga, $(nproc) cores"
  [png_netpbm]="rawtopgm | pnmtopng" [png_magick]="ImageMagick")
declare -A png_file=([png_ours_one]=ours-one [png_ours]=ours-all [png_netpbm]=netpbm
  [png_magick]=magick)
printf '\nPNG of each map, median of %d runs (load before: %s)\n' "$png_runs" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '  %-10s %-22s %9s %14s %9s\n' map program time size "peak mem"
for map in src smooth; do
  declare -A times=()
  for ((run = 0; run < png_runs; run++)); do
    for program in "${png_programs[@]}"; do
      start=$(date +%s%N)
      "$program" "$map"
      end=$(date +%s%N)
      times[$program]+=" $(((end - start) / 1000000))"
    done
  done
  for program in "${png_programs[@]}"; do
    # shellcheck disable=SC2086 # the list of times, one word each
    ms=$(median ${times[$program]})
    kib=$(peak_kib bash -c "$(declare -f "$program"); $(declare -p raw2tga side one_core im_convert); $program $map")
    file="${png_file[$program]}-$map.png"
    printf '  %-10s %-22s %8.2fs %10.2f MiB %6d MiB\n' "$([[ $map == src ]] && echo rough || echo smooth)" \
      "${png_label[$program]}" "$(awk "BEGIN{ print $ms / 1000 }")" \
      "$(awk "BEGIN{ print $(stat -c %s "$file") / 1048576 }")" $((kib / 1024))
  done
  cmp -s "ours-one-$map.png" "ours-all-$map.png" || echo "warning: one core and all differ on $map"
  pngtopam "ours-all-$map.png" | pamtopnm |
    cmp -s - <(rawtopgm -bpp 2 -littleendian $side $side "$map.raw" 2>/dev/null) ||
    echo "warning: the PNG of $map does not decode to the source"
  for peer in netpbm magick; do
    [[ $(stat -c %s "ours-all-$map.png") -le $(stat -c %s "$peer-$map.png") ]] ||
      echo "warning: raw2tga's PNG of $map is larger than $peer's"
  done
  unset times
done
printf '  load after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
