#!/usr/bin/env bash
# Draws ui/logo.png (192 x 192, with alpha) from tools/logo.svg. Run once when the drawing changes; the PNG
# is committed, so the build never needs this. Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v rsvg-convert >/dev/null || { echo "rsvg-convert not found: apt-get install librsvg2-bin" >&2; exit 1; }
rsvg-convert -w 192 -h 192 -f png -o ui/logo.png tools/logo.svg
