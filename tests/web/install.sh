#!/usr/bin/env bash
# Installs the browser tests' npm packages exactly as locked, again whenever the lock changed.
set -euo pipefail
cd "$(dirname "$0")"
if ! cmp -s package-lock.json node_modules/.tillvane-lock; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.tillvane-lock
fi
