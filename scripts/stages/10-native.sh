#!/usr/bin/env bash
# Native build and the whole native test suite (GUI tests under Xvfb).
set -euo pipefail
scripts/install-deps.sh build test gui
cmake --preset default >/dev/null
cmake --build --preset default
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset default
