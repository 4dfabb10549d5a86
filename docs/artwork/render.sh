#!/usr/bin/env bash
# Rasterises the page's artwork: the eight 128×128 app icons into web/assets/.
# Needs rsvg-convert (Debian's librsvg2-bin).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
assets="$here/../../web/assets"
mkdir -p "$assets"
for slug in lumo kaddo rivo zandu oppi yelt hollo gavro; do
  rsvg-convert -w 128 -h 128 "$here/$slug.svg" -o "$assets/$slug.png"
done
