#!/usr/bin/env bash
# Benchmarks: each prints ratios against a reference measured in the same run.
set -euo pipefail
build=${1:-build}
for b in "$build"/bench/*/bench_*; do
  [ -x "$b" ] && "$b"
done
