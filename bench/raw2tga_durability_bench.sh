#!/usr/bin/env bash
# What durability costs raw2tga: a 1024 x 1024 and an 8192 x 8192 16-bit map
# converted to a TGA over an existing one, on an ext4 and an XFS loop image
# whose file lives on the machine's disk (a tmpfs would make every flush
# free). Timed from the build before the flushes (BEFORE_BUILD), the same
# followed by sync (what it took before for the image to be on the disk), and
# from the build with them (AFTER_BUILD), against cp of the image followed by
# sync. Needs root (mkfs, mount -o loop); best of RUNS runs, a sync before each.
#   bench/raw2tga_durability_bench.sh BEFORE_BUILD AFTER_BUILD [RUNS] [DISK_DIR]
set -euo pipefail
before="$(cd "$1" && pwd)/bin"
after="$(cd "$2" && pwd)/bin"
runs="${3:-5}"
disk_dir="${4:-/var/tmp}"
if [[ $(id -u) -ne 0 ]]; then
  echo "raw2tga_durability_bench: needs root for the loop images" >&2
  exit 2
fi
if [[ $(stat -f -c %T "$disk_dir") == tmpfs ]]; then
  echo "raw2tga_durability_bench: $disk_dir is a tmpfs; give a directory on a disk" >&2
  exit 2
fi
work=$(mktemp -d "$disk_dir/raw2tga-durability-bench.XXXXXX")
mnt="$work/mnt"
mkdir "$mnt"
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT

# best wall time in seconds of COMMAND... over $runs runs, run in $mnt
best_of() {
  local best=""
  for ((i = 0; i < runs; i++)); do
    sync
    local start end
    start=$(date +%s%N)
    (cd "$mnt" && "$@") >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    local ns=$((end - start))
    if [[ -z "$best" || $ns -lt $best ]]; then best=$ns; fi
  done
  awk "BEGIN{ printf \"%.3f\", $best / 1e9 }"
}
ratio() { awk "BEGIN{ printf \"%.2f\", ($2 > 0 ? $1 / $2 : 0) }"; }

convert_run() {  # BIN SIDE [sync]
  "$1/raw2tga" --depth 16 "h$2.raw" "out$2.tga" "$2" "$2" && { [[ -z ${3:-} ]] || sync; }
}
copy_run() { cp --reflink=never "$1" copy.bin && sync; }

printf 'raw2tga durability cost, best of %d runs (seconds); images on %s\n' "$runs" \
  "$(stat -f -c %T "$disk_dir") at $disk_dir"
for fs in ext4 xfs; do
  image="$work/$fs.img"
  truncate -s 2G "$image"
  if [[ $fs == ext4 ]]; then mkfs.ext4 -q -F "$image"; else mkfs.xfs -q -f "$image"; fi
  mount -o loop "$image" "$mnt"
  printf '%s:\n' "$fs"
  printf '  %-24s %8s %12s %8s %10s %14s\n' "" "before" "before+sync" "after" "cp+sync" \
    "after/cp+sync"
  for side in 1024 8192; do
    head -c $((side * side * 2)) /dev/urandom >"$mnt/h$side.raw"
    # The old image each run replaces.
    (cd "$mnt" && convert_run "$after" "$side")
    b=$(best_of convert_run "$before" "$side")
    bs=$(best_of convert_run "$before" "$side" sync)
    a=$(best_of convert_run "$after" "$side")
    c=$(best_of copy_run "out$side.tga")
    printf '  %-24s %8s %12s %8s %10s %14s\n' "raw2tga, ${side}x${side} 16-bit" "$b" "$bs" "$a" \
      "$c" "$(ratio "$a" "$c")"
  done
  umount "$mnt"
  rm -f "$image"
done
