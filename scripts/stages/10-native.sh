#!/usr/bin/env bash
# Native build and the whole native test suite (GUI tests under Xvfb).
set -euo pipefail
bash scripts/test-preset.sh default
# The replacing writers killed, on a full disk and two at a time, for a
# bounded time; it prints its figures and fails when any file was not as it
# was or completely replaced, or anything of a run was left.
python3 scripts/soak.py build/bin "${SOAK_SECONDS:-30}"
# Every writer onto an existing file and a new name on XFS in a loop image,
# the file system shut down right after the run, after another file's fsync
# and during the run; it prints its table and fails when a file was neither
# old nor new, or not new after a reported success (skips without root,
# loop devices or xfsprogs).
python3 scripts/powercut_test.py build/bin "${POWERCUT_RUNS:-3}"
