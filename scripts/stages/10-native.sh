#!/usr/bin/env bash
# Native build and the whole native test suite (GUI tests under Xvfb).
set -euo pipefail
bash scripts/test-preset.sh default
# The replacing writers killed, on a full disk and two at a time, for a
# bounded time; it prints its figures and fails when any file was not as it
# was or completely replaced, or anything of a run was left.
python3 scripts/soak.py build/bin "${SOAK_SECONDS:-30}"
