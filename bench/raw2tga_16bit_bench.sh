#!/usr/bin/env bash
# The whole speed and size table of the 16-bit heightmap conversions, on two
# generated 8192 x 8192 maps (128 MiB each): rolling hills with a little
# roughness, and the same hills without it (the slopes of a sculpted or
# eroded terrain, where the best PNG filter differs). On each map:
#   - TGA: cp and dd of the source, raw2tga, netpbm and ImageMagick;
#   - PNG: raw2tga on one core and on all usable cores, rawtopgm | pnmtopng
#     and ImageMagick (when Debian's is installed);
#   - back to RAW, on one core: img2raw and pngtopam, both reading raw2tga's
#     PNG.
# Every command runs once a round, in turn, so that a changing load falls on
# all alike; the table gives the median wall time of the rounds, the file's
# size and the peak memory, and the load average before and after. One core
# is the last of those the run may use (taskset): raw2tga and img2raw take
# their thread count from the cores they may run on, so they then use one.
# Then the checks: one core and all write the same bytes, the PNG and the TGA
# hold the source, img2raw gives the source's bytes back, and raw2tga's PNG
# is no larger than netpbm's and ImageMagick's.
# Last, the table of zlib's settings on each map (png_deflate_settings).
#   bench/raw2tga_16bit_bench.sh BUILD_DIR [ROUNDS]
# (HEIGHTMAP_SIDE=512 makes small maps, to try the script itself.)
set -euo pipefail
# shellcheck source=image_bench_common.sh
source "$(dirname "$0")/image_bench_common.sh"
build="$(cd "$1" && pwd)"
rounds="${2:-3}"
export raw2tga="$build/bin/raw2tga" img2raw="$build/bin/img2raw" side=${HEIGHTMAP_SIDE:-8192}
export im_convert=/usr/bin/convert  # Debian's ImageMagick, not whatever comes first on PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bin/make_heightmap" "$side" "$side" >rough.raw
"$build/bin/make_heightmap" "$side" "$side" smooth >smooth.raw
allow_large_magick_images "$work"
one_core=$(taskset -pc $$ | awk -F': ' '{ n = split($2, r, ","); sub(/.*-/, "", r[n]); print r[n] }')
export one_core

# Each command works on the map named by $map and writes the file named in
# the table below.
as_pgm() { rawtopgm -bpp 2 -littleendian "$side" "$side" "$map.raw" 2>/dev/null; }
cp_copy() { cp --reflink=never "$map.raw" "copy-$map.raw"; }
# What any program that reads and writes through its own buffer pays (cp
# copies inside the system): a megabyte read and written at a time.
dd_copy() { dd if="$map.raw" of="copy-$map.raw" bs=1M status=none; }
tga_ours() { "$raw2tga" --size "${side}x${side}" --depth 16 "$map.raw" "ours-$map.tga" "$side" "$side"; }
tga_netpbm() { as_pgm | pamdepth 255 | pamtotga -norle >"netpbm-$map.tga" 2>/dev/null; }
tga_magick() {
  "$im_convert" -size "${side}x${side}" -depth 16 -endian LSB "gray:$map.raw" -depth 8 \
    -type Grayscale -compress None "magick-$map.tga"
}
png_ours_one() {
  taskset -c "$one_core" "$raw2tga" --size "${side}x${side}" --depth 16 "$map.raw" \
    "ours-one-$map.png" "$side" "$side"
}
png_ours_all() {
  "$raw2tga" --size "${side}x${side}" --depth 16 "$map.raw" "ours-all-$map.png" "$side" "$side"
}
png_netpbm() { as_pgm | pnmtopng >"netpbm-$map.png"; }
png_magick() {
  "$im_convert" -size "${side}x${side}" -depth 16 -endian LSB "gray:$map.raw" "magick-$map.png"
}
back_ours() { taskset -c "$one_core" "$img2raw" "ours-all-$map.png" "back-$map.raw"; }
back_netpbm() { taskset -c "$one_core" pngtopam "ours-all-$map.png" >"back-$map.pam"; }
export -f as_pgm cp_copy dd_copy tga_ours tga_netpbm tga_magick png_ours_one png_ours_all \
  png_netpbm png_magick back_ours back_netpbm

# In the order of a round: the readers need raw2tga's PNG.
commands=(cp_copy dd_copy tga_ours tga_netpbm tga_magick png_ours_one png_ours_all png_netpbm
  png_magick back_ours back_netpbm)
declare -A label=([cp_copy]="cp" [dd_copy]="dd bs=1M" [tga_ours]="raw2tga to TGA"
  [tga_netpbm]="netpbm to TGA" [tga_magick]="ImageMagick to TGA"
  [png_ours_one]="raw2tga to PNG, 1 core" [png_ours_all]="raw2tga to PNG, $(nproc) cores"
  [png_netpbm]="rawtopgm | pnmtopng" [png_magick]="ImageMagick to PNG"
  [back_ours]="img2raw, 1 core" [back_netpbm]="pngtopam, 1 core")
declare -A output=([cp_copy]=copy-%s.raw [dd_copy]=copy-%s.raw [tga_ours]=ours-%s.tga
  [tga_netpbm]=netpbm-%s.tga [tga_magick]=magick-%s.tga [png_ours_one]=ours-one-%s.png
  [png_ours_all]=ours-all-%s.png [png_netpbm]=netpbm-%s.png [png_magick]=magick-%s.png
  [back_ours]=back-%s.raw [back_netpbm]=back-%s.pam)
if [[ ! -x $im_convert ]]; then
  echo "ImageMagick is not installed ($im_convert): its rows are left out"
  commands=("${commands[@]/tga_magick/}")
  commands=("${commands[@]/png_magick/}")
fi

seconds() { awk "BEGIN{ printf \"%.3f\", $1 / 1000 }"; }
ratio() { awk "BEGIN{ printf \"%.2f\", ($2 > 0 ? $1 / $2 : 0) }"; }
# verdict OK: "yes" or "NO".
verdict() { if awk "BEGIN{ exit !($1) }"; then echo yes; else echo NO; fi; }

printf '16-bit %d x %d heightmaps, median wall time of %d rounds, one core = cpu %s\n' "$side" "$side" \
  "$rounds" "$one_core"
for map in rough smooth; do
  export map
  declare -A times=() peak=()
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  for ((round = 0; round < rounds; round++)); do
    for command in "${commands[@]}"; do
      [[ -n $command ]] || continue
      # shellcheck disable=SC2059 # the file name's pattern
      rm -f "$(printf "${output[$command]}" "$map")"
      # The clock is read inside the shell that runs the command, so that
      # starting that shell is not counted (it matters beside cp).
      # shellcheck disable=SC2016 # expanded by that shell
      /usr/bin/time -f %M -o peak.txt \
        bash -c 'start=$EPOCHREALTIME; "$1"; end=$EPOCHREALTIME; echo "$start $end" >wall.txt' \
        bash "$command" || {
        echo "failed: $command on $map" >&2
        exit 1
      }
      times[$command]+=" $(awk '{ printf "%.1f", ($2 - $1) * 1000 }' wall.txt)"
      peak[$command]=$(tail -n 1 peak.txt)
    done
  done
  declare -A ms=()
  for command in "${commands[@]}"; do
    # shellcheck disable=SC2086 # the list of times, one word each
    if [[ -n $command ]]; then ms[$command]=$(median ${times[$command]}); fi
  done
  printf '\n%s map (load before: %s, after: %s)\n' "$map" "$load_before" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
  printf '  %-26s %8s %16s %12s %9s  %s\n' program time "" "size, bytes" "peak mem" target
  for command in "${commands[@]}"; do
    [[ -n $command ]] || continue
    # shellcheck disable=SC2059 # the file name's pattern
    file=$(printf "${output[$command]}" "$map")
    relative="" target=""
    case $command in
      cp_copy | dd_copy | tga_*) relative="$(ratio "${ms[$command]}" "${ms[cp_copy]}")x cp" ;;
      back_*) relative="$(ratio "${ms[$command]}" "${ms[back_netpbm]}")x pngtopam" ;;
    esac
    case $command in
      tga_ours) target="<= 1.5x cp: $(verdict "${ms[tga_ours]} <= 1.5 * ${ms[cp_copy]}")" ;;
      png_ours_one) target="<= 3 s: $(verdict "${ms[png_ours_one]} <= 3000")" ;;
      png_ours_all) target="<= 1.0 s: $(verdict "${ms[png_ours_all]} <= 1000")" ;;
      back_ours) target="<= 2x pngtopam: $(verdict "${ms[back_ours]} <= 2 * ${ms[back_netpbm]}")" ;;
    esac
    printf '  %-26s %7ss %16s %12d %5d MiB  %s\n' "${label[$command]}" "$(seconds "${ms[$command]}")" \
      "$relative" "$(stat -c %s "$file")" $((peak[$command] / 1024)) "$target"
  done

  cmp -s "ours-one-$map.png" "ours-all-$map.png" || echo "  warning: one core and all differ"
  as_pgm >"source-$map.pgm"
  pngtopam "ours-all-$map.png" | pamtopnm | cmp -s - "source-$map.pgm" ||
    echo "  warning: raw2tga's PNG does not decode to the source"
  cmp -s "back-$map.raw" "$map.raw" || echo "  warning: img2raw does not give the source back"
  # The TGA holds each sample rounded to 8 bits, bottom row first.
  cmp -s <(tail -c $((side * side)) "ours-$map.tga") \
    <(pamdepth 255 "source-$map.pgm" | pamflip -tb | tail -c $((side * side))) ||
    echo "  warning: raw2tga's TGA does not hold the source rounded to 8 bits"
  for peer in netpbm magick; do
    [[ -e "$peer-$map.png" ]] || continue
    size=$(stat -c %s "ours-all-$map.png") peer_size=$(stat -c %s "$peer-$map.png")
    if ((size <= peer_size)); then
      printf '  PNG size: %.2f%% below %s\n' "$(awk "BEGIN{ print 100 * (1 - $size / $peer_size) }")" "$peer"
    else
      printf '  warning: the PNG is %.2f%% larger than %s\n' \
        "$(awk "BEGIN{ print 100 * ($size / $peer_size - 1) }")" "$peer"
    fi
  done
  rm -f ./*-"$map".*
  unset times peak ms
done

# What raw2tga's PNG could be on one core: zlib's settings on each map's rows
# filtered whole with one filter (the writer chooses Up or Paeth per piece
# and deflates at level 4), in the writer's pieces, with the processor time
# of the deflating alone.
for map in rough smooth; do
  printf '\nzlib on the %s map, one core (load: %s)\n' "$map" "$(cut -d' ' -f1-3 /proc/loadavg)"
  taskset -c "$one_core" "$build/bin/png_deflate_settings" "$side" "$side" <"$map.raw"
done
