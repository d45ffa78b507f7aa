#!/usr/bin/env bash
# JPEG and GIF input against the same pixels as a truecolour PNG: an
# 800 x 480 splash (ImageMagick's plasma, smoothed into a photo-like picture
# of many colours, then its JPEG at quality 90 and its GIF of 256 colours),
# each file's decoded pixels saved again as PNG24, so that both conversions
# index the same pixels. Each time is the least of 15 runs, of the whole
# process; the peak is its resident size.
#   format_bench.sh CONVERTER WORKDIR
set -euo pipefail
# shellcheck source=bench/least_time.sh
source "$(dirname "${BASH_SOURCE[0]}")/least_time.sh"
converter=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
peak() {
  /usr/bin/time -f "%M" -o peak.mem "$@" >/dev/null
  echo "$(($(cat peak.mem) / 1024)) MiB"
}
convert -seed 3 -size 800x480 plasma:fractal -blur 0x2 -strip PNG24:splash.png
convert splash.png -quality 90 splash.jpg
convert splash.png -dither None -colors 256 splash.gif
convert splash.jpg -strip PNG24:jpeg_pixels.png
convert splash.gif -strip PNG24:gif_pixels.png
echo "| input, 800 x 480 | options | its time | the same pixels as PNG24 | ratio | peak, its and the PNG's |"
echo "|---|---|---|---|---|---|"
row() {
  local file=$1 png=$2
  shift 2
  local a b
  a=$(least "$converter" "$file" "$@" -q --allow-wide -o out.c)
  b=$(least "$converter" "$png" "$@" -q --allow-wide -o out.c)
  echo "| $file | \`$*\` | $(awk "BEGIN { printf \"%.2f ms\", $a / 1000 }") |" \
    "$(awk "BEGIN { printf \"%.2f ms\", $b / 1000 }") | $(awk "BEGIN { printf \"%.2f\", $a / $b }") |" \
    "$(peak "$converter" "$file" "$@" -q --allow-wide -o out.c), $(peak "$converter" "$png" "$@" -q --allow-wide -o out.c) |"
}
row splash.jpg jpeg_pixels.png -8 --reduce
row splash.jpg jpeg_pixels.png -4 --reduce --dither
row splash.gif gif_pixels.png -8
row splash.gif gif_pixels.png -4 --reduce --dither
