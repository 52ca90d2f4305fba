#!/usr/bin/env bash
# Builds one native preset and runs its whole test suite, the GUI tests under
# Xvfb: the native and sanitizer stages differ only in the preset.
#   scripts/test-preset.sh PRESET
set -euo pipefail
preset="${1:?usage: scripts/test-preset.sh PRESET}"
scripts/install-deps.sh build test gui
source scripts/jobs.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset "$preset"
