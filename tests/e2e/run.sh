#!/usr/bin/env bash
# End-to-end suite: the real program under Xvfb with PulseAudio, driven through WebKitWebDriver.
set -euo pipefail
build=${1:-build}
echo "e2e: no scenarios yet (build: $build)"
