#!/usr/bin/env bash
# What durability costs: KESTRAM on a 200 MB props file, `datafile put` of
# 256 MiB and `datafile pack` of a 1 GiB tree, each replacing an existing
# file, on an ext4 and an XFS loop image whose file lives on the machine's
# disk (a tmpfs would make every flush free). Each writer is timed from the
# build before the flushes (BEFORE_BUILD), the same followed by sync (what it
# took before for the file to be on the disk), and from the build with them
# (AFTER_BUILD), against cp of a file of the same size followed by sync.
# Last, `extract --force` of SMALL_FILES files of 1 KiB (default 2,000) in
# one directory against cp -r and sync: one flush per file and per name.
# Needs root (mkfs, mount -o loop); best of RUNS runs, a sync before each.
#   bench/durability_bench.sh BEFORE_BUILD AFTER_BUILD [RUNS] [DISK_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
before="$(cd "$1" && pwd)/bin"
after="$(cd "$2" && pwd)/bin"
runs="${3:-3}"
disk_dir="${4:-/var/tmp}"
# Files of 1 KiB that extract replaces in one directory (--force), against
# cp -r; extract's cost per file grows with the directory, hence not more.
export SMALL_FILES="${SMALL_FILES:-2000}"
if [[ $(id -u) -ne 0 ]]; then
  echo "durability_bench: needs root for the loop images" >&2
  exit 2
fi
if [[ $(stat -f -c %T "$disk_dir") == tmpfs ]]; then
  echo "durability_bench: $disk_dir is a tmpfs; give a directory on a disk" >&2
  exit 2
fi
work=$(mktemp -d "$disk_dir/durability-bench.XXXXXX")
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
  awk "BEGIN{ printf \"%.2f\", $best / 1e9 }"
}
ratio() { awk "BEGIN{ printf \"%.2f\", ($2 > 0 ? $1 / $2 : 0) }"; }

kestram_run() { "$1/kestram" in.prp 1.5 -2 && { [[ -z ${2:-} ]] || sync; }; }
put_run() { "$1/datafile" put data.bin <put.bin && { [[ -z ${2:-} ]] || sync; }; }
pack_run() { "$1/datafile" pack arc.dat tree && { [[ -z ${2:-} ]] || sync; }; }
extract_run() { "$1/datafile" extract --force small.arc out && { [[ -z ${2:-} ]] || sync; }; }
# --reflink=never: a clone on XFS writes no data and would flush nothing.
copy_run() { cp --reflink=never "$1" copy.bin && sync; }
copy_tree_run() { rm -rf copy && cp -r --reflink=never "$1" copy && sync; }

row() {  # NAME BEFORE BEFORE+SYNC AFTER CP+SYNC
  printf '  %-30s %8s %12s %8s %10s %14s %14s\n' "$1" "$2" "$3" "$4" "$5" "$(ratio "$4" "$3")" \
    "$(ratio "$4" "$5")"
}

printf 'durability cost, best of %d runs (seconds); images on %s\n' "$runs" \
  "$(stat -f -c %T "$disk_dir") at $disk_dir"
for fs in ext4 xfs; do
  image="$work/$fs.img"
  truncate -s 6G "$image"
  if [[ $fs == ext4 ]]; then mkfs.ext4 -q -F "$image"; else mkfs.xfs -q -f "$image"; fi
  mount -o loop "$image" "$mnt"
  (
    cd "$mnt"
    python3 "$here/make_props.py" in.prp 200
    head -c $((256 << 20)) /dev/urandom >put.bin
    mkdir tree
    for i in $(seq -w 1 64); do head -c $((16 << 20)) /dev/urandom >"tree/part$i.bin"; done
    # Many small files in one directory, as extract meets them.
    python3 -c 'import os
os.makedirs("small")
for i in range(int(os.environ["SMALL_FILES"])):
    open("small/f%05d" % i, "wb").write(os.urandom(1024))'
    "$after/datafile" pack small.arc small
  )
  # The old files each run replaces.
  (cd "$mnt" && kestram_run "$after" && put_run "$after" && pack_run "$after" &&
    extract_run "$after")
  printf '%s:\n' "$fs"
  printf '  %-30s %8s %12s %8s %10s %14s %14s\n' "" "before" "before+sync" "after" "cp+sync" \
    "after/b.+sync" "after/cp+sync"
  row "kestram, 200 MB props" "$(best_of kestram_run "$before")" \
    "$(best_of kestram_run "$before" sync)" "$(best_of kestram_run "$after")" \
    "$(best_of copy_run in.prp)"
  row "datafile put, 256 MiB" "$(best_of put_run "$before")" \
    "$(best_of put_run "$before" sync)" "$(best_of put_run "$after")" \
    "$(best_of copy_run put.bin)"
  row "datafile pack, 1 GiB tree" "$(best_of pack_run "$before")" \
    "$(best_of pack_run "$before" sync)" "$(best_of pack_run "$after")" \
    "$(best_of copy_run arc.dat)"
  row "extract --force, $SMALL_FILES files" "$(best_of extract_run "$before")" \
    "$(best_of extract_run "$before" sync)" "$(best_of extract_run "$after")" \
    "$(best_of copy_tree_run small)"
  umount "$mnt"
  rm -f "$image"
done
