#!/usr/bin/env bash
# The main job on the bundled samples: builds the programs, moves the props of
# samples/harbour.prp and shows what moved.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh build gui
source scripts/jobs.sh
cmake --preset default >/dev/null
cmake --build --preset default --target kestram raw2tga >/dev/null

out="$root/build/samples"
rm -rf "$out" && mkdir -p "$out"
cp samples/harbour.prp "$out/"
echo "== KESTRAM: moving the props of samples/harbour.prp by X=100, Z=-50"
(cd "$out" && "$root/build/bin/kestram" harbour.prp 100 -50)
echo "Lines that moved (before -> after):"
{ diff <(tr -d '\r' <"$out/harbour.prp") <(tr -d '\r' <"$out/qel_out.prp") || true; } |
  awk '/^</ { sub(/^< \t*/, ""); before[++n] = $0 } /^>/ { sub(/^> \t*/, ""); after[++m] = $0 }
       END { for (i = 1; i <= n; i++) printf "  %-10s -> %s\n", before[i], after[i] }'
echo "Output: $out/qel_out.prp"

# --- RAW to TGA (raw2tga) ---
echo "== raw2tga: converting samples/hills.raw (a 128 x 128 heightmap) to TGA"
"$root/build/bin/raw2tga" samples/hills.raw "$out/hills.tga" 128 128
"$root/build/bin/raw2tga" samples/hills.raw "$out/hills-corner.tga" 64 32
echo "Output: $out/hills.tga (128 x 128) and $out/hills-corner.tga (its top-left 64 x 32)"
# --- end of RAW to TGA ---
