#!/usr/bin/env bash
# End-to-end suite: the real program under Xvfb with PulseAudio, driven through WebKitWebDriver.
# Usage: tests/e2e/run.sh [build folder] [test files…]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
shift || true

# The suite runs the test build (the program with the test rig's update feed and key, which a test may
# point at its own loopback servers); the program itself is there for the cases about it.
export QUILLO_BINARY=$build/quillo-test QUILLO_PROGRAM_BINARY=$build/quillo
export QUILLO_XCLOSE=$build/tests/helpers/xclose/quillo_xclose
export QUILLO_XPLACER=$build/tests/helpers/xplacer/quillo_xplacer
export QUILLO_PASTE_WINDOW=$build/tests/unit/paste_x11/paste_test_window
export QUILLO_KEYLOG=$build/tests/helpers/keylog/quillo_keylog
export QUILLO_BACKEND=$build/backend/quillo-backend
[ -x "$QUILLO_BINARY" ] || { echo "e2e: $QUILLO_BINARY is missing; build first" >&2; exit 1; }
[ -d "$here/../node_modules/webdriverio" ] || { echo "e2e: run scripts/deps.sh first (npm ci in tests/)" >&2; exit 1; }

logs=$here/artifacts
source "$here/desktop.sh"
start_display
start_sound

if [ $# -gt 0 ]; then files=("$@"); else files=("$here"/*.test.js); fi
# One file at a time: they share the display, and some click on it.
node --test --test-reporter=spec --test-concurrency=1 "${files[@]}"
