#!/usr/bin/env bash
# Builds everything and runs every test suite. Each stage in scripts/stages/
# runs in order; the result is non-zero when any stage fails.
set -uo pipefail
cd "$(dirname "$0")/.."
failed=()
for stage in scripts/stages/*.sh; do
  name=$(basename "$stage" .sh)
  echo "=== stage $name"
  if bash "$stage"; then
    echo "=== stage $name: passed"
  else
    echo "=== stage $name: FAILED"
    failed+=("$name")
  fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "Failed stages: ${failed[*]}"
  exit 1
fi
echo "All stages passed."
