# Shared by the image benchmarks (raw2tga_bench.sh, raw2tga_16bit_bench.sh);
# sourced, not run.

# Debian's ImageMagick policy refuses an image of 8192 x 8192 (its pixel
# cache needs hundreds of MiB); a policy in DIR lifts the limits for this run.
allow_large_magick_images() {
  cat >"$1/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="4GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="disk" value="16GiB"/>
  <policy domain="resource" name="area" value="1GP"/>
</policymap>
POLICY
  export MAGICK_CONFIGURE_PATH="$1"
}

# best_time OUT RUNS COMMAND...: the best wall time in seconds over RUNS runs;
# OUT is removed before each. Run in $(...), so a failing command ends the
# script through set -e.
best_time() {
  local out=$1 count=$2 best=""
  shift 2
  for ((i = 0; i < count; i++)); do
    rm -f "$out"
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    local ns=$((end - start))
    if [[ -z "$best" || $ns -lt $best ]]; then best=$ns; fi
  done
  awk "BEGIN{ printf \"%.4f\", $best / 1e9 }"
}

# median OF...: the middle of the numbers (the mean of the two middle ones
# for an even count).
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    printf "%.4f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
