#!/usr/bin/env bash
# Every program and test built with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer (build-asan/, programs in build-asan/bin/), and
# the whole test suite run on that build. Any report ends the process that
# made it with a failure, so a report fails its test.
set -euo pipefail
exec bash scripts/test-preset.sh asan
