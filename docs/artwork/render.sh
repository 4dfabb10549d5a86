#!/usr/bin/env bash
# Rasterises the page's artwork: the eight app icons into web/assets/, at 256×256 so that the
# page, which draws them at 76 CSS pixels at most, stays sharp at a display scale of 2 or 3.
# Needs rsvg-convert (Debian's librsvg2-bin).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
assets="$here/../../web/assets"
mkdir -p "$assets"
for slug in lumo kaddo rivo zandu oppi yelt hollo gavro; do
  rsvg-convert -w 256 -h 256 "$here/$slug.svg" -o "$assets/$slug.png"
done
