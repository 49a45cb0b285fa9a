#!/usr/bin/env bash
# Draws the application icon (a teal tile with "汀") at the sizes the program and its package use.
# Run once when the design changes; the results in icons/ are committed.
set -euo pipefail
cd "$(dirname "$0")/.."
font=$(fc-list :lang=zh file | head -1 | cut -d: -f1)
[ -n "$font" ] || { echo "no CJK font found (fc-list :lang=zh)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 512x512 xc:none -fill '#0f766e' -draw 'roundrectangle 16,16 495,495 96,96' \
  -font "$font" -fill white -pointsize 330 -gravity center -annotate +0+10 '汀' "$tmp/master.png"
for s in 16 24 32 48 64 128 256; do
  convert "$tmp/master.png" -resize ${s}x${s} -strip "PNG32:$tmp/$s.png"
done
cp "$tmp/32.png" icons/32x32.png
cp "$tmp/128.png" icons/128x128.png
cp "$tmp/256.png" icons/128x128@2x.png
convert "$tmp"/{16,24,32,48,64,128,256}.png icons/icon.ico
