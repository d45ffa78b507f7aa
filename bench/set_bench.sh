#!/usr/bin/env bash
# A set against one image: 64 icons of 32 x 32, cut from a 256 x 256 image of
# 16 or 256 flat colours (ImageMagick's plasma, posterised, every file
# stripped; RGB, and RGBA with clear pixels), converted in one run with --set, against one conversion of the
# whole image, and against 64 conversions of one icon each, each with its
# header. Each time is the least of 15 runs; the flash is that of the palette
# arrays written.
#   set_bench.sh CONVERTER WORKDIR
set -euo pipefail
# shellcheck source=bench/least_time.sh
source "$(dirname "${BASH_SOURCE[0]}")/least_time.sh"
converter=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
echo "| mode, colours | one 256 x 256 image | a set of 64 icons of 32 x 32 | set / image | 64 runs of one icon | palette flash: 64 runs, the set |"
echo "|---|---|---|---|---|---|"
for kind in 16 256 rgba; do
  colours=$kind
  mode=-8
  [ "$kind" = 256 ] || { colours=16; mode=-4; }
  rm -rf icons && mkdir icons
  if [ "$kind" = rgba ]; then
    # 15 colours and clear pixels: a grid of clear lines 6 pixels wide.
    convert -seed 7 -size 256x256 plasma:fractal -alpha off -dither None -colors 15 -alpha set -channel A \
      -fx '(i%32<6 || j%32<6) ? 0 : 1' +channel -strip PNG32:whole.png
    format=PNG32
  else
    convert -seed 7 -size 256x256 plasma:fractal -alpha off -dither None -colors "$colours" -strip PNG24:whole.png
    format=PNG24
  fi
  # The icons are the whole image's 32 x 32 tiles, in reading order.
  convert whole.png -crop 32x32 +repage -strip "$format:icons/icon_%02d.png"
  whole=$(least "$converter" whole.png "$mode" -q --allow-wide -o whole.c --header whole.h)
  set=$(least "$converter" --set icons icons/icon_*.png "$mode" -q -o icons.c --header icons.h)
  singles=$(least bash -c "for f in icons/icon_*.png; do \"$converter\" \"\$f\" $mode -q -o one.c --header one.h; done")
  per_palette=$(sed -n 's/^#define ICONS_COLORS \([0-9]*\)$/\1/p' icons.h)
  ms() { awk "BEGIN { printf \"%.2f ms\", $1 / 1000 }"; }
  label="$mode, $colours"
  [ "$kind" = rgba ] && label="$mode, 15 and clear (RGBA)"
  echo "| $label | $(ms "$whole") | $(ms "$set") | $(awk "BEGIN { printf \"%.2f\", $set / $whole }") | $(ms "$singles") | $((64 * 2 * per_palette)) B, $((2 * per_palette)) B |"
done
# Memory by the pixels: a 4096 x 4096 image of 256 colours and its four
# quadrants as a set, plain and with every costly option; peak resident size.
echo
echo "| options | one 4096 x 4096 image | a set of its four quadrants |"
echo "|---|---|---|"
convert -seed 7 -size 4096x4096 plasma:fractal -alpha off -dither None -colors 256 -strip PNG24:big.png
convert big.png -crop 2048x2048 +repage -strip PNG24:quadrant_%d.png
for options in "-8" "-2 --reduce --dither"; do
  # shellcheck disable=SC2086 # the options are words
  /usr/bin/time -f "%M" -o one.mem "$converter" big.png $options -q --allow-wide -o big.c >/dev/null
  # shellcheck disable=SC2086
  /usr/bin/time -f "%M" -o set.mem "$converter" --set quadrants quadrant_0.png quadrant_1.png quadrant_2.png \
    quadrant_3.png $options -q --allow-wide -o quadrants.c >/dev/null
  echo "| \`$options\` | $(($(cat one.mem) / 1024)) MiB | $(($(cat set.mem) / 1024)) MiB |"
done
