#!/usr/bin/env bash
# Times raw2tga on a generated 16-bit 8192 x 8192 heightmap (128 MiB, rolling
# hills with a little roughness), converted whole to PNG and to TGA, against
# cp of the source, netpbm (rawtopgm | pnmtopng) and ImageMagick doing the
# same, in one run. Prints each time as a ratio to cp, the PNG sizes, and
# raw2tga's peak memory; checks that raw2tga's images hold the source's
# samples (netpbm decodes them).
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
png_s=$(best_time out.png "$png_runs" "$raw2tga" "${ours[@]}" out.png $side $side)
netpbm_png_s=$(best_time netpbm.png "$png_runs" netpbm_png)
im_png_s=$(best_time im.png "$png_runs" "$im_convert" "${im_gray[@]}" im.png)
tga_kib=$(peak_kib "$raw2tga" "${ours[@]}" out.tga $side $side)
png_kib=$(peak_kib "$raw2tga" "${ours[@]}" out.png $side $side)

# raw2tga's images must hold the source: the PNG its 16-bit samples, the
# TGA each rounded to 8 bits, bottom row first.
pngtopam out.png | pamtopnm | cmp -s - <(rawtopgm -bpp 2 -littleendian $side $side src.raw 2>/dev/null) ||
  echo "warning: out.png does not decode to the source"
cmp -s <(tail -c $((side * side)) out.tga) \
  <(rawtopgm -bpp 2 -littleendian $side $side src.raw 2>/dev/null | pamdepth 255 | pamflip -tb |
    tail -c $((side * side))) ||
  echo "warning: out.tga does not hold the source rounded to 8 bits"

ratio() { awk "BEGIN{ printf \"%.2f\", ($1 > 0 ? $2 / $1 : 0) }"; }
mib() { awk "BEGIN{ printf \"%.2f MiB\", $(stat -c %s "$1") / 1048576 }"; }
row() { printf '  %-34s %8ss  %6sx cp%s\n' "$1" "$2" "$(ratio "$cp_s" "$2")" "${3:-}"; }
printf 'raw2tga on a 16-bit %d x %d heightmap (%d MiB), best of %d runs (PNG: %d)\n' $side $side \
  $((source_bytes >> 20)) "$runs" "$png_runs"
row "cp" "$cp_s"
row "dd bs=1M" "$dd_s"
row "raw2tga to TGA" "$tga_s" "   (target <= 1.5x)"
row "rawtopgm | pamdepth | pamtotga" "$netpbm_tga_s"
row "ImageMagick to TGA" "$im_tga_s"
row "raw2tga to PNG" "$png_s" "   $(mib out.png)"
row "rawtopgm | pnmtopng" "$netpbm_png_s" "   $(mib netpbm.png)"
row "ImageMagick to PNG" "$im_png_s" "   $(mib im.png)"
faster_s=$(awk "BEGIN{ print ($netpbm_png_s < $im_png_s ? $netpbm_png_s : $im_png_s) }")
smaller=$([[ $netpbm_png_s == "$faster_s" ]] && echo netpbm.png || echo im.png)
printf '  PNG against the faster peer: %sx its time, %sx its size (target <= 1.00 both)\n' \
  "$(ratio "$faster_s" "$png_s")" \
  "$(awk "BEGIN{ printf \"%.4f\", $(stat -c %s out.png) / $(stat -c %s "$smaller") }")"
printf '  raw2tga peak memory: TGA %d MiB, PNG %d MiB (source %d MiB)\n' $((tga_kib / 1024)) \
  $((png_kib / 1024)) $((source_bytes >> 20))
