#!/usr/bin/env bash
# Starts the desktop program from a build folder; without a display it starts one under Xvfb.
set -euo pipefail
build=${1:-build}
shift || true
if [ ! -x "$build/tillvane" ]; then
  echo "the desktop program is not built in $build (TILLVANE_DESKTOP=OFF?)" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a dbus-run-session -- "$build/tillvane" "$@"
fi
exec "$build/tillvane" "$@"
