#!/usr/bin/env bash
# Runs every browser test: node's own test runner over tests/web/*.test.mjs, on Debian's chromium.
# TILLVANE_CMDHOST names the command host of the real-store tier (default build/tillvane-cmdhost).
set -euo pipefail
cd "$(dirname "$0")"
bash install.sh
chromium="${TILLVANE_CHROMIUM:-/usr/bin/chromium}"
[ -x "$chromium" ] || { echo "no chromium at $chromium: run tools/install-deps.sh" >&2; exit 1; }
shopt -s nullglob
files=(*.test.mjs)
[ ${#files[@]} -gt 0 ] || { echo "no browser tests found" >&2; exit 1; }
exec node --test --test-concurrency="${TILLVANE_WEB_JOBS:-2}" --test-timeout=180000 "${files[@]}" "$@"
