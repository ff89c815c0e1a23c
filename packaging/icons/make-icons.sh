#!/usr/bin/env bash
# Renders the meter's icon from tarvo-freq-meter.svg into the two PNG sizes
# that are installed. Needs ImageMagick's convert. The PNGs are committed, so
# this runs only when the SVG changes.
set -euo pipefail
cd "$(dirname "$0")"
for size in 32 128; do
  convert -background none -density 384 tarvo-freq-meter.svg \
          -resize "${size}x${size}" -strip "PNG32:tarvo-freq-meter-${size}.png"
done
