#!/usr/bin/env bash
# Native build and the whole native test suite (GUI tests under Xvfb).
set -euo pipefail
exec bash scripts/test-preset.sh default
