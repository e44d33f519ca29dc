#!/usr/bin/env bash
# Benchmarks: each prints ratios against a reference measured in the same run.
set -euo pipefail
build=${1:-build}
for b in "$build"/bench/*/bench_*; do
  [ -x "$b" ] && "$b"
done
# Benchmarks of the running program use the end-to-end desktop (Xvfb, PulseAudio, WebDriver).
shopt -s nullglob
desktop=(bench/*/*.bench.js)
[ ${#desktop[@]} -eq 0 ] || tests/e2e/run.sh "$build" "${desktop[@]}"
