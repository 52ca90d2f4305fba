#!/usr/bin/env bash
# Times datafile pack --compressed of a generated 200 MB tree on one core and
# on all the cores the process may use (and up to 8 on the way), against
# tar -I 'gzip -9' and zip -9 -r of the same tree, in one run. Prints each
# best time, the speed-up over one thread, the archive's size, and checks
# that every thread count gives the same archive.
#   bench/pack_bench.sh BUILD_DIR [RUNS] [MB]
set -euo pipefail
datafile="$(cd "$1" && pwd)/bin/datafile"
runs="${2:-3}"
megabytes="${3:-200}"
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 40 folders of 1 MB files: props-like text (compresses about 4:1) with a
# file of random bytes in every tenth place, which does not compress.
python3 - "$megabytes" <<'PY'
import os, random, sys
total = int(sys.argv[1]) * 1_000_000
rng = random.Random(7)
words = [b"PROP", b"crate_small", b"lamp_post", b"barrel", b"models/rock_03.mdl", b"0", b"90"]
block = bytearray()
while len(block) < 1_000_000:
    block += b"\t\t" + rng.choice(words) + b" %.3f\r\n" % rng.uniform(-8192, 8192)
written, n = 0, 0
while written < total:
    folder = "tree/level%02d" % (n % 40)
    os.makedirs(folder, exist_ok=True)
    data = os.urandom(1_000_000) if n % 10 == 9 else bytes(block[n % 997:] + block[:n % 997])
    with open("%s/part%04d.prp" % (folder, n), "wb") as f:
        f.write(data)
    written += len(data)
    n += 1
PY

best_time() {
  local out=$1 best=""
  shift
  for ((i = 0; i < runs; i++)); do
    rm -f "$out"
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    local ns=$((end - start))
    if [[ -z "$best" || $ns -lt $best ]]; then best=$ns; fi
  done
  awk "BEGIN{ printf \"%.2f\", $best / 1e9 }"
}
size_mb() { awk "BEGIN{ printf \"%.1f\", $(stat -c %s "$1") / 1e6 }"; }
ratio() { awk "BEGIN{ printf \"%.2f\", ($2 > 0 ? $1 / $2 : 0) }"; }

one=$(best_time one.arc "$datafile" pack --compressed --jobs 1 one.arc tree)
cp one.arc reference.arc
printf 'pack of a %d MB tree (%d files), best of %d runs, %d usable cores\n' "$megabytes" \
  "$(find tree -type f | wc -l)" "$runs" "$cores"
printf '  %-40s %8s  %9s  %8s\n' "" "seconds" "speed-up" "MB out"
printf '  %-40s %8s  %9s  %8s\n' "datafile pack --compressed --jobs 1" "$one" "1.00" \
  "$(size_mb reference.arc)"
for jobs in 2 4 8 "$cores"; do
  [[ $jobs -le $cores ]] || continue
  [[ $jobs -eq 8 && $cores -eq 8 ]] && continue
  t=$(best_time many.arc "$datafile" pack --compressed --jobs "$jobs" many.arc tree)
  cmp -s many.arc reference.arc || echo "  warning: --jobs $jobs gives other bytes than --jobs 1"
  target=$(awk "BEGIN{ printf \"%.1f\", 0.8 * ($jobs < 8 ? $jobs : 8) }")
  printf '  %-40s %8s  %9s  %8s   (target >= %sx)\n' "datafile pack --compressed --jobs $jobs" \
    "$t" "$(ratio "$one" "$t")" "$(size_mb many.arc)" "$target"
done
t=$(best_time all.arc "$datafile" pack --scrambled --compressed all.arc tree)
printf '  %-40s %8s  %9s  %8s\n' "datafile pack --scrambled --compressed" "$t" \
  "$(ratio "$one" "$t")" "$(size_mb all.arc)"
tar_s=$(best_time tree.tgz tar -I 'gzip -9' -cf tree.tgz tree)
printf '  %-40s %8s  %9s  %8s\n' "tar -I 'gzip -9' -cf" "$tar_s" "$(ratio "$one" "$tar_s")" \
  "$(size_mb tree.tgz)"
zip_s=$(best_time tree.zip zip -9 -r -q tree.zip tree)
printf '  %-40s %8s  %9s  %8s   (pack --jobs 1 faster: %s)\n' "zip -9 -r" "$zip_s" \
  "$(ratio "$one" "$zip_s")" "$(size_mb tree.zip)" \
  "$(awk "BEGIN{ print ($one < $zip_s ? \"yes\" : \"no\") }")"
