#!/usr/bin/env bash
# The screens in WebKitGTK: builds the harness pages (test-only; never part of the program) into
# <build>/harness, then runs tests/views/*.test.js on a private display. Needs no native build.
# Usage: tests/views/run.sh [build folder] [test files…]
# QUILLO_UPDATE_BASELINES=1 rewrites the screenshot baselines instead of comparing with them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "${1:-build}"
build=$(cd "${1:-build}" && pwd)
shift || true
[ -d "$here/../node_modules/webdriverio" ] || { echo "views: run scripts/deps.sh first (npm ci in tests/)" >&2; exit 1; }

(cd "$here/../../web" && npx vite build -c vite.harness.config.ts --outDir "$build/harness" --emptyOutDir --logLevel error)
export QUILLO_HARNESS=$build/harness

logs=$here/../e2e/artifacts
source "$here/../e2e/desktop.sh"
start_display

if [ $# -gt 0 ]; then files=("$@"); else files=("$here"/*.test.js); fi
node --test --test-reporter=spec --test-concurrency=1 "${files[@]}"
