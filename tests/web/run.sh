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
# Half the cores (at least two) run files side by side; a file may take long on a loaded machine.
jobs="${TILLVANE_WEB_JOBS:-$(( $(nproc) / 2 > 2 ? $(nproc) / 2 : 2 ))}"
exec node --test --test-concurrency="$jobs" --test-timeout=900000 "${files[@]}" "$@"
