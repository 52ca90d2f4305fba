#!/usr/bin/env bash
# The 64-bit Windows build (mingw-w64 x86_64, build-win64/) beside the 32-bit
# one, which stays the main target, and the whole test suite under 64-bit
# Wine. LEVELTOOLS_WIN64_TESTS, a ctest -R pattern, runs a part of it instead
# (for instance '_end_to_end|FileServices|Replacement' for a quicker look).
set -euo pipefail
scripts/install-deps.sh build test win64
source scripts/jobs.sh
export WINEPREFIX="$PWD/build-win64/wineprefix" WINEDEBUG=-all
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
export LEVELTOOLS_WIN64_TESTS="${LEVELTOOLS_WIN64_TESTS:-.}"

stop_wine() { timeout 30 wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT

cmake --preset win64 >/dev/null
timeout -k 10 1200 cmake --build --preset win64
stop_wine
timeout -k 10 2400 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  cmake/wine-run.sh --start
  ctest --preset win64 -R "$LEVELTOOLS_WIN64_TESTS"'
