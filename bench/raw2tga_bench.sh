#!/usr/bin/env bash
# Times raw2tga on a generated 8192 x 8192 RAW heightmap (64 MiB), converted
# whole and cropped to 4096 x 4096, against cp of the same source and
# ImageMagick doing the same two conversions, in one run. Prints each time as a
# ratio to cp and raw2tga's peak memory against the source size.
#   bench/raw2tga_bench.sh BUILD_DIR [RUNS]
set -euo pipefail
# shellcheck source=image_bench_common.sh
source "$(dirname "$0")/image_bench_common.sh"
raw2tga="$(cd "$1" && pwd)/bin/raw2tga"
runs="${2:-9}"
side=8192 crop=4096
source_bytes=$((side * side))
im_convert=/usr/bin/convert  # Debian's ImageMagick, not whatever comes first on PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c "$source_bytes" /dev/urandom >src.raw
allow_large_magick_images "$work"

# peak resident set size in KiB of one run
peak_kib() {
  /usr/bin/time -v -o time.txt "$@" >/dev/null
  awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt
}

im_gray=(-size "${side}x${side}" -depth 8 gray:src.raw)
im_tga=(-type Grayscale -depth 8 -compress None)

cp_s=$(best_time copy.raw "$runs" cp --reflink=never src.raw copy.raw)
dd_s=$(best_time copy.raw "$runs" dd if=src.raw of=copy.raw bs="$source_bytes" status=none)
full_s=$(best_time full.tga "$runs" "$raw2tga" src.raw full.tga $side $side)
crop_s=$(best_time crop.tga "$runs" "$raw2tga" src.raw crop.tga $crop $crop)
im_full_s=$(best_time im_full.tga "$runs" "$im_convert" "${im_gray[@]}" "${im_tga[@]}" im_full.tga)
im_crop_s=$(best_time im_crop.tga "$runs" "$im_convert" "${im_gray[@]}" -crop "${crop}x${crop}+0+0" +repage \
  "${im_tga[@]}" im_crop.tga)
full_kib=$(peak_kib "$raw2tga" src.raw full.tga $side $side)
crop_kib=$(peak_kib "$raw2tga" src.raw crop.tga $crop $crop)

# raw2tga's pixels must be the crop ImageMagick takes from the RAW. This
# ImageMagick keeps a TGA's rows in file order until asked to -auto-orient.
"$im_convert" full.tga -auto-orient gray:- | cmp -s - src.raw ||
  echo "warning: full.tga does not decode to the source"
cmp -s <("$im_convert" crop.tga -auto-orient gray:-) \
  <("$im_convert" "${im_gray[@]}" -crop "${crop}x${crop}+0+0" +repage gray:-) ||
  echo "warning: crop.tga does not decode to the top-left ${crop} x ${crop} of the source"

ratio() { awk "BEGIN{ printf \"%.2f\", ($1 > 0 ? $2 / $1 : 0) }"; }
printf 'raw2tga on an %d x %d RAW (%d MiB), best of %d runs\n' $side $side \
  $((source_bytes >> 20)) "$runs"
printf '  %-32s %8ss  %6sx cp\n' "cp" "$cp_s" "1.00"
printf '  %-32s %8ss  %6sx cp\n' "dd, one read and one write" "$dd_s" "$(ratio "$cp_s" "$dd_s")"
printf '  %-32s %8ss  %6sx cp   (target <= 2.0x)\n' "raw2tga, whole" "$full_s" \
  "$(ratio "$cp_s" "$full_s")"
printf '  %-32s %8ss  %6sx cp   (target <= 1.3x)\n' "raw2tga, ${crop} x ${crop} crop" "$crop_s" \
  "$(ratio "$cp_s" "$crop_s")"
printf '  %-32s %8ss  %6sx cp\n' "ImageMagick, whole" "$im_full_s" "$(ratio "$cp_s" "$im_full_s")"
printf '  %-32s %8ss  %6sx cp\n' "ImageMagick, ${crop} x ${crop} crop" "$im_crop_s" \
  "$(ratio "$cp_s" "$im_crop_s")"
limit_kib=$((source_bytes / 1024 + 16 * 1024))
for run in "whole $full_kib" "crop $crop_kib"; do
  read -r what kib <<<"$run"
  printf '  raw2tga peak memory, %-5s %4d MiB = source + %d MiB (target <= source + 16 MiB)%s\n' \
    "$what" $((kib / 1024)) $(((kib - source_bytes / 1024) / 1024)) \
    "$([[ $kib -le $limit_kib ]] || echo '  OVER')"
done
