#!/usr/bin/env bash
# Every program and test built with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer (build-asan/, programs in build-asan/bin/), and
# the whole test suite run on that build. Any report ends the process that
# made it with a failure, so a report fails its test.
set -euo pipefail
scripts/install-deps.sh build test gui
cmake --preset asan >/dev/null
cmake --build --preset asan
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset asan
