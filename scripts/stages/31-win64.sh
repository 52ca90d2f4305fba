#!/usr/bin/env bash
# The 64-bit Windows build (mingw-w64 x86_64, build-win64/) beside the 32-bit
# one, which stays the main target, and a part of its test suite under 64-bit
# Wine: the whole suite would double the time of the Windows stages, so the
# tests that hold each program's behaviour run, end to end and through the
# file services and the conversion (LEVELTOOLS_WIN64_TESTS, a ctest -R
# pattern, names others; '.' runs them all).
set -euo pipefail
scripts/install-deps.sh build test win64
source scripts/jobs.sh
export WINEPREFIX="$PWD/build-win64/wineprefix" WINEDEBUG=-all
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
default_tests='_end_to_end|_command_test|_extract_test|long_paths|large_address_aware|'
default_tests+='kestram_|orlivan_help|orlivan_version|FileServices|Replacement|RawToTga|'
default_tests+='HeightmapReading|Envelope|Archive|OrlivanExeResources'
# The fields' names for screen readers: COM's 64-bit marshalling of our own
# accessible objects, from another process.
default_tests+='|OrlivanExe.ScreenReaders'
export LEVELTOOLS_WIN64_TESTS="${LEVELTOOLS_WIN64_TESTS:-$default_tests}"

stop_wine() { timeout 30 wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT

cmake --preset win64 >/dev/null
timeout -k 10 1200 cmake --build --preset win64
stop_wine
timeout -k 10 900 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  cmake/wine-run.sh --start
  ctest --preset win64 -R "$LEVELTOOLS_WIN64_TESTS"'
