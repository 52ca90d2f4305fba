#!/usr/bin/env bash
# Builds the optimised benchmark tree and runs every benchmark in one go.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh build bench
source scripts/jobs.sh
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
for script in bench/*_bench.sh; do
  echo "== $(basename "$script" .sh)"
  bash "$script" build-bench
done
for program in build-bench/bin/*_bench; do
  [[ -x "$program" ]] || continue
  echo "== $(basename "$program")"
  "$program" --benchmark_counters_tabular=true
done
