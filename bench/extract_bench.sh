#!/usr/bin/env bash
# Times datafile extract of many small files (1 KiB each) into one new
# directory, against cp -r and tar -x of the same files, on a tmpfs and, as
# root, on fresh ext4 and XFS loop images (else on DISK_DIR only). extract
# flushes every file and each directory before it exits; cp and tar flush
# nothing, so each is also timed followed by sync. Best of RUNS runs.
#   bench/extract_bench.sh BUILD_DIR [RUNS] [DISK_DIR] [COUNTS]
set -euo pipefail
datafile="$(cd "$1" && pwd)/bin/datafile"
runs="${2:-1}"
disk_dir="${3:-/var/tmp}"
counts="${4:-1000 10000 20000}"
work=$(mktemp -d "$disk_dir/extract-bench.XXXXXX")
tmpfs=""
mnt="$work/mnt"
mkdir "$mnt"
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  [[ -n "$tmpfs" ]] && rm -rf "$tmpfs"
  rm -rf "$work"
}
trap cleanup EXIT

# best wall time in seconds of COMMAND... over $runs runs, each after a sync,
# with `out` and `copy` removed first
best_of() {
  local best=""
  for ((i = 0; i < runs; i++)); do
    rm -rf out copy
    sync
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    local ns=$((end - start))
    if [[ -z "$best" || $ns -lt $best ]]; then best=$ns; fi
  done
  awk "BEGIN{ printf \"%.2f\", $best / 1e9 }"
}
extract_run() { "$datafile" extract small.arc out; }
cp_run() { cp -r --reflink=never small copy && { [[ -z ${1:-} ]] || sync; }; }
tar_run() { mkdir copy && tar -xf small.tar -C copy && { [[ -z ${1:-} ]] || sync; }; }

bench_in() {  # DIR LABEL
  (
    cd "$1"
    printf '%s (%s):\n' "$2" "$(stat -f -c %T .)"
    printf '  %8s %9s %8s %9s %8s %9s\n' files extract "cp -r" "cp+sync" "tar -x" "tar+sync"
    for n in $counts; do
      rm -rf small small.arc small.tar
      python3 -c 'import os, sys
os.makedirs("small")
for i in range(int(sys.argv[1])):
    open("small/f%05d" % i, "wb").write(os.urandom(1024))' "$n"
      "$datafile" pack small.arc small
      tar -cf small.tar -C small .
      printf '  %8d %9s %8s %9s %8s %9s\n' "$n" "$(best_of extract_run)" "$(best_of cp_run)" \
        "$(best_of cp_run sync)" "$(best_of tar_run)" "$(best_of tar_run sync)"
    done
    rm -rf small small.arc small.tar out copy
  )
}

printf 'extract of 1 KiB files into one directory, best of %d runs (seconds)\n' "$runs"
if [[ -d /dev/shm && $(stat -f -c %T /dev/shm) == tmpfs ]]; then
  tmpfs=$(mktemp -d /dev/shm/extract-bench.XXXXXX)
  bench_in "$tmpfs" "tmpfs"
fi
if [[ $(id -u) -eq 0 ]]; then
  for fs in ext4 xfs; do
    image="$work/$fs.img"
    truncate -s 2G "$image"
    if [[ $fs == ext4 ]]; then mkfs.ext4 -q -F "$image"; else mkfs.xfs -q -f "$image"; fi
    mount -o loop "$image" "$mnt"
    bench_in "$mnt" "$fs loop image in $disk_dir"
    umount "$mnt"
    rm -f "$image"
  done
else
  bench_in "$work" "$disk_dir"
fi
