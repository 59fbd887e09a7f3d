#!/usr/bin/env bash
# Makes the README's gallery: the default tour captured headless, one picture
# of each part, scaled to 4:3 as a VGA monitor shows it (each pixel drawn 5x6,
# then halved with a box filter, so rows stay even), without time stamps so the
# files only change when the pictures do; and a short clip of a wireframe show.
set -euo pipefail
build=${1:-build}
out=docs/gallery
raw=$(mktemp -d)
trap 'rm -rf "$raw"' EXIT
"$build/tarnwick-capture" --data "$build/data" --out "$raw/capture" --gallery "$raw" --quiet
mkdir -p "$out"
for png in "$raw"/*.png; do
  name=$(basename "$png")
  if [ "$name" = textscreen.png ]; then
    # 720x400 text: 3 pixels tall for every 2 wide gives 4:3, then halved.
    convert "$png" -filter point -resize 1440x1080\! -filter box -resize 720x540\! -strip "$out/$name"
  else
    convert "$png" -filter point -resize 1600x1200\! -filter box -resize 800x600\! -strip "$out/$name"
  fi
done
# A wireframe show as an animated clip, one frame per retrace, scaled by
# the window's own scaler: lossless WebP, a few hundred kilobytes.
"$build/tarnwick-capture" --data "$build/data" --out "$raw/clip" --quiet \
  --video "$out/wireframe-show.webp" --from 17000 --to 22000 --size 640x480
ls "$out"
