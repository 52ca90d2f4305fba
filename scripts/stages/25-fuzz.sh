#!/usr/bin/env bash
# The libFuzzer targets (fuzz/), built with clang in build-fuzz/, each run for
# a short bounded time on its committed seed corpus (fuzz/corpus/<target>/).
# New inputs go to build-fuzz/corpus/, crashing ones to build-fuzz/crashes/;
# the committed corpus is only read. FUZZ_SECONDS sets the time per target.
set -euo pipefail
scripts/install-deps.sh build fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

seconds="${FUZZ_SECONDS:-25}"
root="$PWD"
work="$root/build-fuzz/run"
mkdir -p "$work" "$root/build-fuzz/crashes"
failed=()
for target in props_move envelope_decode archive_lookup archive_extract archive_entry_encoder raw_to_tga \
              raw2tga_options img2raw_readers; do
  mkdir -p "$root/build-fuzz/corpus/$target"
  log="$root/build-fuzz/$target.log"
  echo "--- ${target}_fuzzer for ${seconds} s"
  if (cd "$work" && "$root/build-fuzz/bin/${target}_fuzzer" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$root/build-fuzz/crashes/${target}-" \
        "$root/build-fuzz/corpus/$target" "$root/fuzz/corpus/$target") >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" | sed 's/^/    /'
  else
    tail -n 60 "$log"
    failed+=("$target")
  fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "Fuzz targets that failed: ${failed[*]} (inputs in build-fuzz/crashes/)"
  exit 1
fi
