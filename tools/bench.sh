#!/usr/bin/env bash
# Runs every benchmark program of the build; BENCH_SMOKE=1 keeps each run short.
set -euo pipefail
build=${1:-build}
extra=()
[ "${BENCH_SMOKE:-0}" = 1 ] && extra=(--benchmark_min_time=0.01)
shopt -s nullglob
for b in "$build"/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "${extra[@]}"
done
