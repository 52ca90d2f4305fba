#!/usr/bin/env bash
# The 32-bit Windows build (mingw-w64) and its whole test suite under Wine, the
# dialog tests on a virtual X display.
set -euo pipefail
scripts/install-deps.sh build test win32
source scripts/jobs.sh
export WINEPREFIX="$PWD/build-win32/wineprefix" WINEDEBUG=-all
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1

# Ends this build's own wineserver (its prefix is ours alone) and waits for it.
stop_wine() { timeout 30 wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT

cmake --preset win32 >/dev/null
timeout -k 10 1200 cmake --build --preset win32
# The build ran test discovery under Wine with no display; the tests need a
# server whose desktop process runs on the virtual display.
stop_wine
timeout -k 10 900 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  cmake/wine-run.sh --start
  ctest --preset win32'
